/*
 * Forwards each console call unchanged to its platform function and keeps no state of its own.
 */
#include "app/console.h"

#include "platform/platform.h"

namespace tulm {

void PlatformConsole::WriteLine(std::string_view text) {
  platform::WriteLine(text);
}

void PlatformConsole::WriteText(std::string_view text) {
  platform::WriteText(text);
}

void PlatformConsole::WriteErrorLine(std::string_view text) {
  platform::WriteErrorLine(text);
}

void PlatformConsole::SetStatusLine(std::string_view text) {
  platform::SetStatusLine(text);
}

void PlatformConsole::LogText(std::string_view text) {
  platform::LogText(text);
}

Status PlatformConsole::OpenLog(const PString& path) {
  return platform::OpenLog(path);
}

bool PlatformConsole::IsTerminal() {
  return platform::OutputIsTerminal();
}

void PlatformConsole::Flush() {
  platform::FlushConsole();
}

// The buffer must outlive its use: JobPool::Worker sets nullptr again before it marks the item
// done and the main thread may take it.
void PlatformConsole::SetThreadBuffer(std::string* buffer) {
  platform::SetThreadConsoleBuffer(buffer);
}

}  // namespace tulm
