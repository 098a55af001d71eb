#include <memory>
#include <new>

#include "app/converter_app.h"
#include "platform/platform.h"
#include "util/run_error.h"

int main(int argc, char** argv) {
  tulm::platform::SetCommandLine(argc, argv);
  tulm::platform::InstallFaultHandlers();
  tulm::platform::InstallInterruptHandlers();
  try {
    auto app = std::make_unique<tulm::ConverterApp>();
    app->Run();
    int code = app->ExitCode();
    app.reset();
    tulm::platform::FlushConsole();
    return code;
  } catch (const std::bad_alloc&) {
    tulm::RunError(203);
  }
}
