// Loaded into tulm by the crash tests (LD_PRELOAD) and never into the
// program itself: kills the process with SIGKILL right after the n-th
// successful call of one file-system function whose path ends with a given
// text. TULM_KILL_AT="<function> <ending> <n>", the ending "-" for any path;
// the functions are link, rename, unlink and unlinkat, and "before-rename"
// kills at the n-th rename before it is done. With TULM_TOUCH_INSTEAD set
// to a file's path, that moment appends a byte to the file instead of
// killing: another program changing it just then. With
// TULM_THREADS_FAIL_AFTER=n, every thread tulm starts after its first n
// fails to start (EAGAIN), as on a system out of threads; this works
// without TULM_KILL_AT. In any other process
// (the shell that starts tulm, the archivers tulm starts) it does nothing,
// and tulm's children do not inherit it.

#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <csignal>

namespace {

int g_threadsLeft = -1;  // -1: threads start as ever
char g_function[32];
const char* g_touch = nullptr;
char g_ending[256];
int g_count = 0;
bool g_active = false;
std::atomic<int> g_seen{0};

__attribute__((constructor)) void Start() {
  if (strcmp(program_invocation_short_name, "tulm") != 0) return;
  unsetenv("LD_PRELOAD");
  if (const char* threads = getenv("TULM_THREADS_FAIL_AFTER")) g_threadsLeft = atoi(threads);
  const char* spec = getenv("TULM_KILL_AT");
  if (!spec || sscanf(spec, "%31s %255s %d", g_function, g_ending, &g_count) != 3) return;
  g_active = g_count > 0;
  g_touch = getenv("TULM_TOUCH_INSTEAD");
}

void Act() {
  if (!g_touch) {
    std::raise(SIGKILL);
    return;
  }
  if (FILE* f = fopen(g_touch, "ab")) {
    fputc('!', f);
    fclose(f);
  }
}

bool EndsWith(const char* path, const char* ending) {
  if (strcmp(ending, "-") == 0) return true;
  size_t a = strlen(path), b = strlen(ending);
  return a >= b && strcmp(path + a - b, ending) == 0;
}

void After(const char* function, const char* path, int rc) {
  if (!g_active || rc != 0 || strcmp(function, g_function) != 0 || !EndsWith(path, g_ending))
    return;
  if (++g_seen == g_count) Act();
}

// For the "before-" forms: counted and killed before the call is made.
void Before(const char* function, const char* path) {
  if (!g_active || strncmp(g_function, "before-", 7) != 0 ||
      strcmp(function, g_function + 7) != 0 || !EndsWith(path, g_ending))
    return;
  if (++g_seen == g_count) Act();
}

template <typename F>
F Real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" int link(const char* from, const char* to) {
  static auto real = Real<int (*)(const char*, const char*)>("link");
  int rc = real(from, to);
  int saved = errno;
  After("link", to, rc);
  errno = saved;
  return rc;
}

extern "C" int rename(const char* from, const char* to) {
  static auto real = Real<int (*)(const char*, const char*)>("rename");
  Before("rename", to);
  int rc = real(from, to);
  int saved = errno;
  After("rename", to, rc);
  errno = saved;
  return rc;
}

extern "C" int unlink(const char* path) {
  static auto real = Real<int (*)(const char*)>("unlink");
  int rc = real(path);
  int saved = errno;
  After("unlink", path, rc);
  errno = saved;
  return rc;
}

extern "C" int unlinkat(int fd, const char* path, int flags) {
  static auto real = Real<int (*)(int, const char*, int)>("unlinkat");
  int rc = real(fd, path, flags);
  int saved = errno;
  After("unlinkat", path, rc);
  errno = saved;
  return rc;
}

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                              void* arg) {
  static auto real =
      Real<int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)>("pthread_create");
  if (g_threadsLeft == 0) return EAGAIN;
  if (g_threadsLeft > 0) --g_threadsLeft;
  return real(thread, attr, start, arg);
}
