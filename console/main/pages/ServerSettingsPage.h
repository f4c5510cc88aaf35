#pragma once
// The "Server Summary" page of the main content form: the group "Connection settings"
// (description, name or address, user name, password; Save, connect, disconnect) and the
// group "Hyper-V Settings" (the host's default folders for disks and machines; Save).
// The controls are the form's own fields; the buttons run the form's handlers.
class QWidget;
class TCorvanaMainF;

QWidget *CreateServerSummaryPage(TCorvanaMainF &Form);
