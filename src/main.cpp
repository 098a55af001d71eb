#include <memory>
#include <new>

#include "app/converter_app.h"
#include "platform/platform.h"
#include "types/run_error.h"
#include "util/random.h"
#include "util/run_error_report.h"

int main(int argc, char** argv) {
  // First of all: any file opened before would take a closed one's number.
  tulm::platform::OpenMissingStandardDescriptors();
  tulm::UseRunErrorReport();
  tulm::platform::SetCommandLine(argc, argv);
  tulm::platform::InstallFaultHandlers(&tulm::WriteFaultReport);
  tulm::platform::InstallInterruptHandlers();
  // Work folder and temporary names are drawn from the generator and the
  // clock: two runs started at the same moment in one folder (xargs -P, a
  // job array) must not draw the same names.
  tulm::RandomizeForProcess(tulm::platform::ProcessId());
  try {
    auto app = std::make_unique<tulm::ConverterApp>();
    app->Run();
    int code = app->ExitCode();
    app.reset();
    tulm::platform::FlushConsole();
    return code;
  } catch (const std::bad_alloc&) {
    tulm::RunError(tulm::kRunErrorOutOfMemory);
  }
}
