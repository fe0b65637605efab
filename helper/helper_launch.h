// Starting the privileged helper, and what the utility publishes without it. ATA commands need
// root: as root the driver runs in the utility's own process; otherwise the helper
// (zantrel-unlock-helper) is started with root rights behind pkexec, or sudo on the terminal
// (and gives them up for an identity of its own before it serves: helper/main.cpp), and the
// utility speaks to it over a socket pair (protocol.h).
//
//   ZANTREL_HELPER      what is started
//   ------------------  --------------------------------------------------------------------
//   unset               as root: nothing, the driver runs in-process; otherwise the installed
//                       helper through pkexec or sudo (privilegedCommand), under the polkit
//                       action org.zantrel.unlock.helper (data/org.zantrel.unlock.policy.in)
//   in-process          nothing: the driver runs in-process, whoever runs the utility
//   an absolute path    that program, directly, with the utility's rights and environment
//                       (tests: a helper against emulated drives)
//
// The helper's arguments are the disks it may serve (helper/main.cpp).
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sat/drive_service.h"
#include "sat/master_password.h"

namespace plat::helper {

enum class HelperMode { InProcess, Direct, Privileged };

struct HelperChoice {
    HelperMode mode = HelperMode::InProcess;
    std::string program;  // Direct: the path given
};

// The choice, from ZANTREL_HELPER (null when unset) and the effective user. A value that is
// neither "in-process" nor an absolute path is refused: std::runtime_error with the reason.
HelperChoice chooseHelper(const char* variable, uid_t euid);

// The installed helper.
std::string installedHelperPath();

// Where a person can be asked for an administrator's password.
struct LaunchSituation {
    bool display = false;   // a graphical session (DISPLAY or WAYLAND_DISPLAY set)
    bool terminal = false;  // a controlling terminal (/dev/tty opens)
};

// The situation of this process, from its environment and its terminal.
LaunchSituation currentSituation();

// The command line that starts `helper` (an absolute path, as the polkit action names it) with
// root rights, to serve `disks` (its arguments, so that the prompt shows them); empty when
// nothing can ask for them. `findProgram` gives a program's full path,
// or empty. pkexec asks through the session's polkit agent, which a graphical session has; its
// own text agent is no good here, since its standard input is the socket. sudo asks on the
// terminal.
//
//   display  terminal  pkexec  sudo   started with
//   -------  --------  ------  -----  -------------------------------------------------
//   yes      any       found   any    pkexec
//   no       yes       any     found  sudo
//   no       yes       found   none   pkexec (an agent of the session may answer)
//   no       no        found   any    pkexec (sudo would have nothing to ask on)
//   yes      yes       none    found  sudo
//   anything else                     nothing
std::vector<std::string> privilegedCommand(
    const std::string& helper, const std::vector<std::string>& disks,
    const std::function<std::string(const char*)>& findProgram, const LaunchSituation& where);

// A program's full path in /usr/bin, /bin, /usr/sbin or /sbin (never PATH); empty if none.
std::string systemProgram(const char* name);

// How the launch finds pkexec and sudo: systemProgram. A test build (the ZT_TESTING objects,
// helper/privilege_programs.cpp) finds as pkexec the program that ZT_TESTING_PRIVILEGE_PROGRAM
// names when it is set, and then no sudo; the shipped utility never reads that variable.
std::string privilegeProgram(const char* name);

// Why the process started by `argv` ended before the helper answered, from its wait status:
// pkexec's 126 (the authentication dialog was dismissed) and 127 (not authorized, or pkexec
// failed), sudo's 1 (a wrong password, or not allowed), another status, a signal.
std::string endedBeforeAnswering(const std::vector<std::string>& argv, int waitStatus);

// Runs argv with its standard input and output on one end of a new socket pair (standard
// error stays the utility's; no other descriptor is passed on). The other end; `pid` is the
// child. Throws std::system_error naming the call that failed, or std::runtime_error when the
// program could not be run (the child has then been reaped).
int spawnHelper(const std::vector<std::string>& argv, pid_t* pid);

// Drives that are listed but cannot be reached: every open succeeds, every operation answers
// `code` (kZTReturnHelperNotStarted when the helper could not be started).
std::shared_ptr<sat::DriveService> makeUnreachableDriveService(std::vector<sat::DriveInfo> drives,
                                                               kern_return_t code);

// The drive service of a run on real drives for a person without root rights, or for a test:
// starts the helper as `choice` says (Direct or Privileged) for the disks it may serve (the
// named devices, else the USB disks, found here without opening any), and says hello with the
// devices and the master password. Without a device named and no USB disk, nothing is started
// and no drive is served. When the disks exceed what hello can carry (helloDevicesProblem in
// protocol.h: checked before anything is started), or the helper cannot be started, is refused
// its rights or refuses, one line on standard error says so and why, and the drives (the named
// ones, else the USB disks) are served unreachable, answering kZTReturnHelperNotStarted.
std::shared_ptr<sat::DriveService> startHelperService(const HelperChoice& choice,
                                                      const std::vector<std::string>& devices,
                                                      const sat::MasterPassword* master);

}  // namespace plat::helper
