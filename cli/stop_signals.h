// How varnick-split meets its surroundings on each platform: a reader that goes away, Ctrl-C,
// waiting for a source to change, the local time.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "command_loop.h"
#include "watch.h"

namespace varnick::cli {

/// Makes writes to a reader that went away (`| head -1`) fail instead of ending the process.
void keepRunningWithoutReader();

/// Holds Ctrl-C, SIGTERM, a closed terminal's SIGHUP and the other signals that would end the
/// program back until waitForChange() or waitForCommand() takes them, so no split stops midway
/// and the command never outlives the program.
void holdStopSignals();

/// Returns true when a signal held back by holdStopSignals() has come and not been taken.
bool stopSignalPending();

enum class WaitResult { Changed, Stopped, WatchStopped, Failed };

/// Waits until a source of `watch` has changed and is complete: returns Changed with the
/// sources in *changed; Stopped after Ctrl-C or another held signal; WatchStopped when the watch cannot go
/// on (its failure() says why); Failed after saying why on standard error. Meanwhile, when the
/// user's command (`command`, or null) ends by itself, that is told.
WaitResult waitForChange(SourceWatch& watch, CommandLoop* command, std::vector<std::string>* changed);

/// Waits for the user's command to end; Ctrl-C or another signal held back by
/// holdStopSignals() ends it. Returns its status as a shell gives it, or, when a signal ended
/// the wait (or came before the command could start), what that signal would have made
/// varnick-split's status; 1 when no command runs.
int waitForCommand(CommandLoop& command);

/// Returns how --run starts the command, for the help text: "/bin/sh -c" or "cmd.exe /c".
const char* commandShellWords();
/// Returns the words of the help text that say what ends --run's command with varnick-split,
/// over two of its lines, as the help sets them, with the verb that "its whole process tree"
/// follows.
const char* commandStopWords();

/// Sets *local to the local time of `when`.
void localTime(std::time_t when, std::tm* local);

}  // namespace varnick::cli
