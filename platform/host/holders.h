// Who holds a file, from /proc: the process with a flock on it (/proc/locks), a process
// that has a device open (/proc/PID/fd) and a process's command name (/proc/PID/comm),
// for the lines that tell the user what is in the way. Any thread.
#pragma once
#include <sys/types.h>

#include <string>

namespace platform::holders {

// The process holding a flock on the file with this device and inode; 0 when none is
// listed (or /proc can't be read).
pid_t flockHolder(dev_t device, ino_t inode);

// The command name of process `pid` ("flock", "zorp"); empty when it can't be read (it
// ended, or /proc hides it).
std::string commandName(pid_t pid);

// The holder of a flock on that file, for a console line: "another zorp (process 1234)"
// when it is one of `program`'s kind, "flock (process 1234)", "process 1234" when its
// name can't be read, and "another program" when no holder is listed.
std::string describeFlockHolder(dev_t device, ino_t inode, const std::string& program);

// Another process that has the terminal device `device` open (a `cat` left running takes
// no lock); 0 when none is seen. For a pseudo-terminal's slave, a process that also holds
// its master is the line's far end (the sender), not another reader. Processes of other
// users can't be looked at, except by root.
pid_t deviceOpener(dev_t device);

// That process for a console line: "cat, process 1234"; empty when none is seen.
std::string describeDeviceHolder(dev_t device);

// A process for a console line, as describeDeviceHolder names it: "minicom, process 1234",
// or "process 1234" when its name can't be read.
std::string describeProcess(pid_t pid);

}  // namespace platform::holders
