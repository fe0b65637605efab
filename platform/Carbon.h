// The desktop toolbox, as far as the utility uses it: events, interface files, windows and
// controls, standard alerts, timers, processes, notifications and worker tasks.
#pragma once

#include "CoreFoundation.h"
#include "IOKit.h"
#include "MacTypes.h"

typedef long Size;
typedef OSType ResType;
typedef SInt16 ControlPartCode;
typedef SInt16 ControlFocusPart;
typedef SInt16 AlertType;
typedef SInt16 DialogItemIndex;
typedef UInt32 EventParamName;
typedef UInt32 EventParamType;

typedef struct OpaqueWindowPtr* WindowRef;
typedef struct OpaqueControlRef* ControlRef;
typedef struct OpaqueMenuRef* MenuRef;
typedef struct OpaqueDialogPtr* DialogRef;
typedef struct OpaqueEventRef* EventRef;
typedef struct OpaqueEventHandlerCallRef* EventHandlerCallRef;
typedef struct OpaqueEventHandlerRef* EventHandlerRef;
typedef struct OpaqueEventTargetRef* EventTargetRef;
typedef struct OpaqueEventLoopRef* EventLoopRef;
typedef struct OpaqueEventLoopTimerRef* EventLoopTimerRef;
typedef struct OpaqueIBNibRef* IBNibRef;
typedef struct OpaqueMPTaskID* MPTaskID;
typedef struct OpaqueMPQueueID* MPQueueID;
typedef void* ModalFilterUPP;
typedef void* NMUPP;
typedef void* QElemPtr;
typedef OptionBits MPTaskOptions;

// ---- Events ---------------------------------------------------------------------------------
struct EventTypeSpec {
    UInt32 eventClass;
    UInt32 eventKind;
};

typedef OSStatus (*EventHandlerProcPtr)(EventHandlerCallRef inHandlerCallRef, EventRef inEvent,
                                        void* inUserData);
typedef EventHandlerProcPtr EventHandlerUPP;

struct HICommand {
    UInt32 attributes;
    UInt32 commandID;
    struct {
        MenuRef menuRef;
        UInt16 menuItemIndex;
    } menu;
};

enum : UInt32 {
    kEventClassCommand = FOUR_CHAR_CODE("cmds"),
    kEventClassApplication = FOUR_CHAR_CODE("appl"),
    kEventCommandProcess = 1,
    kEventAppActivated = 1,
    kEventAppDeactivated = 2,
    kEventParamDirectObject = FOUR_CHAR_CODE("----"),
    typeHICommand = FOUR_CHAR_CODE("hcmd"),
    kHICommandOK = FOUR_CHAR_CODE("ok  "),
    kHICommandCancel = FOUR_CHAR_CODE("not!"),
    kHICommandQuit = FOUR_CHAR_CODE("quit"),
};

// Wraps a handler procedure for installation.
EventHandlerUPP NewEventHandlerUPP(EventHandlerProcPtr userRoutine);
// Installs a handler for the listed event types on a target.
OSStatus InstallEventHandler(EventTargetRef target, EventHandlerUPP handler, UInt32 numTypes,
                             const EventTypeSpec* list, void* userData, EventHandlerRef* outRef);
// The application's event target, the last stop of every event.
EventTargetRef GetApplicationEventTarget();
// A window's event target; what it does not handle goes on to the application.
EventTargetRef GetWindowEventTarget(WindowRef window);
// An event's class and kind.
UInt32 GetEventClass(EventRef event);
UInt32 GetEventKind(EventRef event);
// Copies one parameter of an event into the caller's buffer.
OSStatus GetEventParameter(EventRef event, EventParamName name, EventParamType desiredType,
                           EventParamType* actualType, UInt32 bufferSize, UInt32* actualSize,
                           void* data);
// Runs the application's event loop until QuitApplicationEventLoop.
void RunApplicationEventLoop();
// Ends the event loop once the running handler or timer callback has returned.
void QuitApplicationEventLoop();

// ---- Event-loop timers ----------------------------------------------------------------------
typedef void (*EventLoopTimerProcPtr)(EventLoopTimerRef inTimer, void* inUserData);
typedef EventLoopTimerProcPtr EventLoopTimerUPP;
constexpr EventTimerInterval kEventDurationSecond = 1.0;

// The main thread's event loop.
EventLoopRef GetCurrentEventLoop();
// Wraps a timer procedure for installation.
EventLoopTimerUPP NewEventLoopTimerUPP(EventLoopTimerProcPtr userRoutine);
// A timer that fires on the main thread after fireDelay, then every interval (0: once).
OSStatus InstallEventLoopTimer(EventLoopRef inEventLoop, EventTimerInterval inFireDelay,
                               EventTimerInterval inInterval, EventLoopTimerUPP inTimerProc,
                               void* inTimerData, EventLoopTimerRef* outTimer);

// ---- Interface files ------------------------------------------------------------------------
// Opens the named interface file of the main bundle.
OSStatus CreateNibReference(CFStringRef inNibName, IBNibRef* outNibRef);
// Sets the menu bar from the named object of the interface file.
OSStatus SetMenuBarFromNib(IBNibRef inNibRef, CFStringRef inName);
// Creates the named window of the interface file, hidden.
OSStatus CreateWindowFromNib(IBNibRef inNibRef, CFStringRef inName, WindowRef* outWindow);
// Closes the interface file.
void DisposeNibReference(IBNibRef inNibRef);

// ---- Windows and controls -------------------------------------------------------------------
struct ControlID {
    OSType signature;
    SInt32 id;
};

enum : ResType {
    kControlEditTextPasswordCFStringTag = FOUR_CHAR_CODE("pwcf"),
    kControlEditTextCFStringTag = FOUR_CHAR_CODE("cfst"),
    kControlStaticTextCFStringTag = FOUR_CHAR_CODE("cfst"),
    // A progress bar's Boolean: it shows activity without a fraction done.
    kControlProgressBarIndeterminateTag = FOUR_CHAR_CODE("inde"),
};
constexpr ControlPartCode kControlEntireControl = 0;
constexpr ControlFocusPart kControlFocusNextPart = -1;
constexpr ControlFocusPart kControlFocusNoPart = 0;

// The control of a window with the given ID.
OSStatus GetControlByID(WindowRef inWindow, const ControlID* inID, ControlRef* outControl);
// Copies a control's data for a tag; a CFString tag delivers a new string the caller releases.
OSStatus GetControlData(ControlRef inControl, ControlPartCode inPart, ResType inTagName,
                        Size inBufferSize, void* inBuffer, Size* outActualSize);
// Sets a control's data for a tag; a CFString tag takes its own reference to the string, the
// indeterminate tag of a progress bar a Boolean.
OSStatus SetControlData(ControlRef inControl, ControlPartCode inPart, ResType inTagName,
                        Size inSize, const void* inData);
// A control's value, minimum and maximum.
SInt32 GetControl32BitValue(ControlRef theControl);
void SetControlValue(ControlRef theControl, SInt16 newValue);
void SetControlMaximum(ControlRef theControl, SInt16 newMaximum);
void SetControl32BitValue(ControlRef theControl, SInt32 newValue);
void SetControl32BitMaximum(ControlRef theControl, SInt32 newMaximum);
// Draws one control at once.
void Draw1Control(ControlRef theControl);
// Moves the keyboard focus of a window to a control.
OSErr SetKeyboardFocus(WindowRef inWindow, ControlRef inControl, ControlFocusPart inPart);
// Shows or hides a window.
void ShowWindow(WindowRef window);
void HideWindow(WindowRef window);

// ---- Standard alerts and parameter texts ----------------------------------------------------
struct AlertStdCFStringAlertParamRec {
    UInt32 version;
    Boolean movable;
    Boolean helpButton;
    CFStringRef defaultText;
    CFStringRef cancelText;
    CFStringRef otherText;
    SInt16 defaultButton;
    SInt16 cancelButton;
    UInt16 position;
    OptionBits flags;
};

constexpr UInt32 kStdCFStringAlertVersionOne = 1;
constexpr AlertType kAlertStopAlert = 0;
constexpr AlertType kAlertNoteAlert = 1;
constexpr AlertType kAlertCautionAlert = 2;
constexpr AlertType kAlertPlainAlert = 3;
constexpr SInt16 kAlertStdAlertOKButton = 1;
constexpr SInt16 kAlertStdAlertCancelButton = 2;
constexpr SInt16 kAlertStdAlertOtherButton = 3;
constexpr UInt16 kWindowDefaultPosition = 0;
// The standard button texts: the platform supplies the localized words.
#define kAlertDefaultOKText ((CFStringRef)(intptr_t)-1)
#define kAlertDefaultCancelText ((CFStringRef)(intptr_t)-1)
#define kAlertDefaultOtherText ((CFStringRef)(intptr_t)-1)

// The default settings of a standard alert: one default button with the standard OK text.
OSStatus GetStandardAlertDefaultParams(AlertStdCFStringAlertParamRec* param, UInt32 version);
// A standard alert, not yet shown; the texts are copied.
OSStatus CreateStandardAlert(AlertType alertType, CFStringRef error, CFStringRef explanation,
                             const AlertStdCFStringAlertParamRec* param, DialogRef* outAlert);
// Shows the alert modally until the user dismisses it, then disposes of it.
OSStatus RunStandardAlert(DialogRef inAlert, ModalFilterUPP filterProc,
                          DialogItemIndex* outItemHit);
// Sets the parameter texts ^0 to ^3 that alert and static texts show in place of the markers.
void ParamText(ConstStr255Param param0, ConstStr255Param param1, ConstStr255Param param2,
               ConstStr255Param param3);
// The decimal text of a number, as a length-prefixed string.
void NumToString(long theNum, Str255 theString);
// Plays the alert sound.
void SysBeep(short duration);

// ---- Processes, notifications and ticks -----------------------------------------------------
struct ProcessSerialNumber {
    UInt32 highLongOfPSN;
    UInt32 lowLongOfPSN;
};

// This process, the front process, and whether two serial numbers name the same process.
OSErr GetCurrentProcess(ProcessSerialNumber* PSN);
OSErr GetFrontProcess(ProcessSerialNumber* PSN);
OSErr SameProcess(const ProcessSerialNumber* PSN1, const ProcessSerialNumber* PSN2,
                  Boolean* result);

struct NMRec {
    QElemPtr qLink;
    short qType;
    short nmFlags;
    long nmPrivate;
    short nmReserved;
    short nmMark;
    Handle nmIcon;
    Handle nmSound;
    StringPtr nmStr;
    NMUPP nmResp;
    long nmRefCon;
};
constexpr short nmType = 8;

// Posts a notification request that draws the user's attention until it is removed.
OSErr NMInstall(NMRec* nmReqPtr);
// Withdraws a posted notification request.
OSErr NMRemove(NMRec* nmReqPtr);

// Ticks (1/60 s) since the system started, wrapping at 2^32.
UInt32 TickCount();

// ---- Multiprocessing ------------------------------------------------------------------------
typedef OSStatus (*TaskProc)(void* parameter);

// Starts a preemptive task running entryPoint(parameter) on its own thread.
OSStatus MPCreateTask(TaskProc entryPoint, void* parameter, ByteCount stackSize,
                      MPQueueID notifyQueue, void* terminationParameter1,
                      void* terminationParameter2, MPTaskOptions options, MPTaskID* task);
