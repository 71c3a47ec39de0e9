#pragma once
// TfrmDupGuid: asks before the firm's internal identifier is renewed during an interactive
// run. Yes lets the run renew it and go on; No, Escape or closing the window stops the run.

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

namespace orva::desktop {

class TfrmDupGuid : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDupGuid(QWidget* parent = nullptr);

    // Shows the question modally; true for Yes.
    bool ask();

    QPlainTextEdit* questionText() const { return m_text; }
    QPushButton* btnYes() const { return m_btnYes; }
    QPushButton* btnNo() const { return m_btnNo; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void FormShow();

    QPlainTextEdit* m_text = nullptr;
    QPushButton* m_btnYes = nullptr;
    QPushButton* m_btnNo = nullptr;
};

}  // namespace orva::desktop
