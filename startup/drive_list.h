// zantrel-unlock --list: each published drive's state, read with IDENTIFY DEVICE alone, on
// standard output, one line a drive or as a JSON array; then the process ends.
#pragma once

namespace startup {

// The exit statuses of the list.
inline constexpr int kListRead = 0;           // every drive could be read
inline constexpr int kListNoDrive = 10;       // no drive was found
inline constexpr int kListDriveNotRead = 11;  // a drive could not be read (the others are listed)

// Asks every published driver to describe its drive and prints the answers in their order:
// one line a drive, or with `json` a JSON array. Returns the exit status.
int printDriveList(bool json);

}  // namespace startup
