// Ironfold entry point: installs the SDL backend and runs the state machine.
// The program ends through eng::End(), which unwinds back here.
#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/state_machine.h"
#include "engine/platform/sdl/sdl_platform.h"
#include "engine/system.h"
#include "world/data_error.h"

int main(int argc, char** argv) {
  ifold::ParsedCommandLine command(
      ifold::parse_command_line(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc)));
  if (command.action == ifold::LaunchAction::kExitOk) {
    std::fputs(command.output.c_str(), stdout);
    return 0;
  }
  if (command.action == ifold::LaunchAction::kError) {
    std::fputs(command.output.c_str(), stderr);
    return 2;
  }
  eng::UsePlatform(std::make_unique<eng::SdlPlatform>());
  auto game = std::make_unique<ifold::Game>();
  game->launch = command.options;
  try {
    ifold::run_game(*game);
  } catch (const eng::ProgramEnd& end) {
    // Asked to stop by a signal: the status names it (128 + its number), as
    // whoever sent it expects.
    const int sig = eng::SdlPlatform::stop_signal();
    return end.status == 0 && sig > 0 ? 128 + sig : end.status;
  } catch (const ifold::FatalDataError&) {
    return 1;  // fail_data has said it on stderr already
  } catch (const std::exception& e) {
    // Anything else that escapes is a fault, but it ends with a message, not an abort.
    std::fprintf(stderr, "Ironfold: stopped by an unexpected error: %s\n", e.what());
    return 1;
  } catch (...) {
    std::fprintf(stderr, "Ironfold: stopped by an unexpected error\n");
    return 1;
  }
}
