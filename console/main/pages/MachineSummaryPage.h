#pragma once
// The "VM Summary" page of the current machine: the preview of its screen with the preview
// size box, its processor history, its status history, and its name and notes with "Save".
#include "console/main/pages/MainPage.h"

class QCheckBox;
class QImage;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class TLoadChart;

class TMachineSummaryPage : public TMainPage {
    Q_OBJECT
public:
    explicit TMachineSummaryPage(TMainContext &context);

    bool TabShown(const TPageSelection &selection) const override;
    // Name, notes, status history, preview and preview size of the machine.
    void ShowMachine(const TNodeData &machineKey) override;
    void ClearMachine() override;
    // Fills the page anew when it becomes the active page.
    void Shown() override;

    // A picture of the current machine into the preview (as the core gave it).
    void ShowThumb(const QImage &thumb);
    // The current machine's processor history, scaled to the host's logical processors.
    void DrawProcessorChart();
    // The preview size the box shows: 0 for 80 x 60, 1 for 160 x 120, 2 for 320 x 240.
    int PreviewSize() const;

    QLabel *previewImage = nullptr; // sized to its picture; a double-click opens the console
    QComboBox *previewSizeBox = nullptr;
    TLoadChart *processorChart = nullptr;
    QPlainTextEdit *StatusEd = nullptr;
    QGroupBox *machineGroup = nullptr; // "Virtual machine"
    QLineEdit *ElementName = nullptr;
    QPlainTextEdit *NotesMemo = nullptr;
    QPushButton *saveNameAndNotesButton = nullptr;
    QPushButton *refreshButton = nullptr; // hidden; rebuilds the tree
    QCheckBox *ClientSide = nullptr; // hidden, checked

    // Writes the name and notes to the machine's own settings; the tree shows the new name
    // at its next rebuild.
    void onSaveNameAndNotes();
    // Sets the thumbnail size the core asks for to the box's choice.
    void onPreviewSizeChosen();
    // Opens the machine's console.
    void onPreviewDoubleClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
