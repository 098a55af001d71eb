#include "app/archive_jobs.h"

#include <chrono>
#include <exception>
#include <new>
#include <system_error>
#include <utility>

#include "app/replace_journal.h"
#include "platform/platform.h"
#include "types/run_error.h"
#include "util/file_system.h"
#include "util/temp_names.h"

namespace tulm {

namespace {

// How many archives may wait, done or not, behind the one printed next.
constexpr int kAheadPerJob = 4;

}  // namespace

JobPool::JobPool(ConverterApp& app, int jobs) : app_(app), jobs_(jobs) {
  walkFolder_.Assign(" ");
}

JobPool::~JobPool() {
  Abandon();
}

void JobPool::Walked(const PString& path, bool listedRegular) {
  PString folder = WithBackslash(FolderOf(path));
  if (FileNameKey(folder) != FileNameKey(walkFolder_)) {
    walkFolder_ = folder;
    auto item = std::make_unique<Item>();
    item->enteredWith = path;
    Add(std::move(item));
  }
  std::unique_ptr<ArchiveWork> work = app_.Admit(path, listedRegular);
  if (!work) return;
  if (work->HasSteps()) {
    // Drawn here, one at a time, and never one of another archive under
    // way: two extractions into one folder would mix their contents.
    PString name;
    do {
      name = folder + TempFolderName(folder);
    } while (workNames_.contains(name));
    workNames_.insert(name);
    work->WorkFolder = name;
  }
  auto item = std::make_unique<Item>();
  item->work = std::move(work);
  item->done = !item->work->HasSteps();
  ++admitted_;
  Add(std::move(item));
}

void JobPool::WalkedTooLong(const std::string& path) {
  auto item = std::make_unique<Item>();
  item->tooLong = path;
  Add(std::move(item));
}

void JobPool::WalkedLines(std::string lines) {
  auto item = std::make_unique<Item>();
  item->lines = std::move(lines);
  Add(std::move(item));
}

void JobPool::Add(std::unique_ptr<Item> item) {
  Item* raw = item.get();
  bool toWorker = raw->work && !raw->done;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    order_.push_back(std::move(item));
    if (toWorker && !threads_.empty()) {
      raw->work->OnWorker = true;
      queue_.push_back(raw);
    }
  }
  if (toWorker && !threads_.empty()) workReady_.notify_one();
  if (threads_.empty() && admitted_ >= 2) StartWorkers();
  if (threads_.empty()) return;
  Pump(static_cast<std::size_t>(jobs_ * kAheadPerJob));
}

void JobPool::StartWorkers() {
  // Each worker has its own list of types: the list keeps the archive it
  // works on. Copied, not read again: the indexes of the types found by
  // the walk must mean the same types on every worker.
  for (int i = 0; i < jobs_; ++i) lists_.push_back(app_.Archivers->CopyTypes());
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& item : order_) {
      if (item->work && !item->done) {
        item->work->OnWorker = true;
        queue_.push_back(item.get());
      }
    }
  }
  // A system that cannot start another thread leaves the run with the
  // workers it has; with none, the archives are converted one by one here.
  try {
    for (int i = 0; i < jobs_; ++i) threads_.emplace_back(&JobPool::Worker, this, lists_[i].get());
  } catch (const std::system_error&) {
    if (threads_.empty()) {
      std::lock_guard<std::mutex> lock(mutex_);
      for (Item* queued : queue_) queued->work->OnWorker = false;
      queue_.clear();
    }
  }
}

void JobPool::Worker(ArchiverList* list) {
  for (;;) {
    Item* item = nullptr;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      workReady_.wait(lock, [this] { return quit_ || !queue_.empty(); });
      if (queue_.empty()) return;
      item = queue_.front();
      queue_.pop_front();
    }
    ArchiveWork& work = *item->work;
    app_.console_.SetThreadBuffer(&work.Console);
    // What escapes a worker (out of memory, say) would end the program
    // with work folders left: it is handed to the main thread, which ends
    // the run as a fatal end does.
    try {
      if (!stop_.load()) app_.RunSteps(work, *list);
    } catch (...) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!failure_) failure_ = std::current_exception();
      stop_ = true;
    }
    app_.console_.SetThreadBuffer(nullptr);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      item->done = true;
    }
    workDone_.notify_all();
  }
}

void JobPool::EndOnWorkerFailure() {
  std::exception_ptr failure;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    failure = failure_;
  }
  if (!failure) return;
  // The other jobs end and every work folder goes first.
  Abandon();
  try {
    std::rethrow_exception(failure);
  } catch (const std::bad_alloc&) {
    RunError(kRunErrorOutOfMemory);
  } catch (const std::exception& e) {
    app_.Fatal(std::string("a job failed: ") + e.what());
  } catch (...) {
    app_.Fatal("a job failed");
  }
}

void JobPool::Pump(std::size_t keep) {
  while (!order_.empty()) {
    EndOnWorkerFailure();
    Item& head = *order_.front();
    if (head.work) {
      std::unique_lock<std::mutex> lock(mutex_);
      while (!head.done) {
        if (order_.size() <= keep) return;
        // Looks up now and then, so an interruption is seen while waiting.
        workDone_.wait_for(lock, std::chrono::milliseconds(100));
        if (platform::InterruptSignal() != 0) {
          lock.unlock();
          app_.CheckInterrupt();
          lock.lock();
        }
      }
      lock.unlock();
      EndOnWorkerFailure();
    }
    std::unique_ptr<Item> item = std::move(order_.front());
    order_.pop_front();
    Finish(*item);
  }
}

void JobPool::Finish(Item& item) {
  if (!item.enteredWith.empty()) {
    app_.EnterFolder(item.enteredWith);
  } else if (!item.tooLong.empty()) {
    app_.WalkTooLong(item.tooLong);
  } else if (!item.lines.empty()) {
    app_.console_.WriteText(item.lines);
  } else {
    workNames_.erase(item.work->WorkFolder);
    if (!item.done) {
      // No worker took it: converted here.
      app_.MistakeCounted = false;
      app_.RunSteps(*item.work, *app_.Archivers);
    }
    app_.FinishArchive(*item.work);
  }
  app_.CheckInterrupt();
}

void JobPool::Drain() {
  if (threads_.empty()) {
    // One archive at most: no thread is worth starting for it.
    while (!order_.empty()) {
      std::unique_ptr<Item> item = std::move(order_.front());
      order_.pop_front();
      Finish(*item);
    }
    return;
  }
  Pump(0);
  Abandon();
}

void JobPool::Abandon() {
  if (!threads_.empty()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      quit_ = true;
      if (!order_.empty()) stop_ = true;
      queue_.clear();
    }
    // The workers stop after the command under way, which ends now.
    if (stop_.load()) app_.runner_.EndAll();
    workReady_.notify_all();
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
  }
  for (auto& item : order_) {
    // A name only drawn may since be another run's folder.
    if (item->work && item->work->WorkFolderMade && !item->work->WorkFolder.empty())
      RemoveWorkAndJournal(item->work->WorkFolder);
  }
  order_.clear();
}

}  // namespace tulm
