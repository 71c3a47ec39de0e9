#pragma once
// TfrmSelectionSummary: how many projects the firm's criteria select, shown after the
// criteria have passed their checks.

#include <QDialog>

class QLabel;
class QPushButton;

namespace orva::desktop {

class TfrmSelectionSummary : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSelectionSummary(QWidget* parent = nullptr);

    // Shows the count modally until OK or the window's close button.
    void showCount(int projects);

    QLabel* countLabel() const { return m_count; }
    QPushButton* btnOK() const { return m_btnOK; }

private:
    QLabel* m_count = nullptr;
    QPushButton* m_btnOK = nullptr;
};

}  // namespace orva::desktop
