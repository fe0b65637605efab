// The bridge's command set: the selector of each method call a bridge driver takes. The one
// name of each, for the utility, its drivers and its helper alike.
#pragma once

enum ZTCommandSelector : int {
    kZTCmdTest = 0,
    kZTCmdUnlock = 1,
    kZTCmdMountDrive = 2,
    kZTCmdUnlockAndMount = 3,
    kZTCmdGetSecurityStatus = 4,
    kZTCmdSetSecurityPassword = 5,
    kZTCmdDisableSecurityPassword = 6,
    kZTCmdPrepareSecureErase = 7,
    kZTCmdSecureEraseUnit = 8,
    kZTCmdDescribeDrive = 9,
};
