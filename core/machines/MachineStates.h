#pragma once
// The numbers a machine's state is told in: EnabledState as the hosts report it, and the
// RequestedState the console's commands send with RequestStateChange.

// EnabledState: the second generation's values (0 to 10), and the first generation's from
// 32768 on.
enum TEnabledState : int {
    esUnknown = 0,
    esOther = 1,
    esRunning = 2, // Enabled
    esOff = 3, // Disabled
    esShuttingDown = 4,
    esNotApplicable = 5,
    esSaved = 6, // Enabled but Offline
    esInTest = 7,
    esDeferred = 8,
    esPaused = 9, // Quiesce
    esStarting = 10,
    esReset = 11, // reserved by the platform; the tree draws it as a start
    esPausedV1 = 32768,
    esSuspendedV1 = 32769,
    esStartingV1 = 32770,
    esSnapshottingV1 = 32771,
    esMigratingV1 = 32772,
    esSavingV1 = 32773,
    esStoppingV1 = 32774,
    esDeletedV1 = 32775,
    esPausingV1 = 32776,
};

// RequestedState of RequestStateChange, as the console's commands send it.
enum TRequestedState : int {
    rsStart = 2,
    rsTurnOff = 3,
    rsSave = 6,
    rsPause = 9,
    rsReboot = 10,
    rsReset = 11,
};
