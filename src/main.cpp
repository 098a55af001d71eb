#include <memory>
#include <new>
#include <string>
#include <vector>

#include "app/console.h"
#include "app/converter_app.h"
#include "archivers/command_runner.h"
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
    std::vector<std::string> params;
    for (int i = 0; i <= tulm::platform::ParamCount(); ++i)
      params.push_back(tulm::platform::ParamText(i));
    tulm::PlatformConsole console;
    auto app =
        std::make_unique<tulm::ConverterApp>(std::move(params), tulm::PlatformRunner(), console);
    const tulm::StartResult start = app->Start();
    int code = start.exitCode;
    if (start.goOn) {
      app->Run();
      code = app->ExitCode();
    } else if (code != tulm::kExitOk) {
      console.WriteLine(start.message);
      console.WriteLine("exiting...");
    }
    app.reset();
    tulm::platform::FlushConsole();
    return code;
  } catch (const std::bad_alloc&) {
    tulm::RunError(tulm::kRunErrorOutOfMemory);
  }
}
