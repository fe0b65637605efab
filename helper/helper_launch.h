// Starting the privileged helper, and what the utility publishes without it. ATA commands need
// root: as root the driver runs in the utility's own process; otherwise the helper
// (zantrel-unlock-helper) runs with root rights behind pkexec, or sudo on the terminal, and the
// utility speaks to it over a socket pair (protocol.h).
//
//   ZANTREL_HELPER      what is started
//   ------------------  --------------------------------------------------------------------
//   unset               as root: nothing, the driver runs in-process; otherwise the installed
//                       helper through pkexec when it is there, else through sudo when there
//                       is a terminal to ask the password on
//   in-process          nothing: the driver runs in-process, whoever runs the utility
//   an absolute path    that program, directly, with the utility's rights and environment
//                       (tests: an unprivileged helper against emulated drives)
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
// neither "in-process" nor an absolute path is refused with a message in `error`.
HelperChoice chooseHelper(const char* variable, uid_t euid, std::string& error);

// The installed helper.
std::string installedHelperPath();

// The command line that starts `helper` with root rights: pkexec when `findProgram` finds it,
// else sudo when there is a terminal; empty when neither can be used. `findProgram` gives a
// program's full path, or empty.
std::vector<std::string> privilegedCommand(
    const std::string& helper, const std::function<std::string(const char*)>& findProgram,
    bool haveTerminal);

// A program's full path in /usr/bin, /bin, /usr/sbin or /sbin (never PATH); empty if none.
std::string systemProgram(const char* name);

// Runs argv with its standard input and output on one end of a new socket pair (standard
// error stays the utility's; no other descriptor is passed on). The other end, or -1 with a
// message in `error`; `pid` is the child.
int spawnHelper(const std::vector<std::string>& argv, pid_t* pid, std::string& error);

// Drives that are listed but cannot be reached: every open succeeds, every call answers
// `code` (kIOReturnNotPrivileged when the helper could not be started).
std::shared_ptr<sat::DriveService> makeUnreachableDriveService(std::vector<sat::DriveInfo> drives,
                                                               kern_return_t code);

// The drive service of a run on real drives for a person without root rights, or for a test:
// starts the helper as `choice` says (Direct or Privileged) and says hello with the devices and
// the master password. When the devices exceed what hello can carry (helloDevicesProblem in
// protocol.h: checked before anything is started), or the helper cannot be started or refuses,
// one line on standard error says so and the drives (the named ones, else the USB disks) are
// served unreachable.
std::shared_ptr<sat::DriveService> startHelperService(const HelperChoice& choice,
                                                      const std::vector<std::string>& devices,
                                                      const sat::MasterPassword* master);

}  // namespace plat::helper
