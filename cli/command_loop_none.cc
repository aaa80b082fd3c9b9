// A build without the command runner (Windows): --run is refused before anything runs, so
// none of these is ever asked to start a command.
#include "command_loop.h"

#include "command_runner.h"

namespace varnick {

bool commandLoopBuilt() { return false; }

CommandLoop::CommandLoop(std::string command, bool quiet, std::string (*timeOfDay)(),
                         std::ostream& (*errorLine)())
    : command_(std::move(command)), quiet_(quiet), timeOfDay_(timeOfDay), errorLine_(errorLine) {}

// No command is ever run here; the loop's holder of one still needs its end.
RunningCommand::~RunningCommand() = default;

CommandLoop::~CommandLoop() = default;

bool CommandLoop::afterRun(bool) {
  errorLine_() << "varnick-split: --run is not in this build\n";
  return false;
}

int CommandLoop::fd() const { return -1; }

void CommandLoop::noticeEnd() {}

void CommandLoop::stop() {}

int CommandLoop::waitForCommand(int) { return 1; }

}  // namespace varnick
