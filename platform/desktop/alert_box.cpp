#include "desktop/alert_box.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>

#include "desktop/mnemonics.h"

namespace plat::desktop {

namespace {

QString qtext(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

// Keeps Escape and the window's close button from dismissing an alert that has no cancel
// button (a message box would otherwise take its only button for one).
class NoCancel : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Close) {
            event->ignore();
            return true;
        }
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            QApplication::beep();
            return true;
        }
        return false;
    }
};

// The message as the box shows it: in each word that names a path, a zero-width space after
// every '/', '_' and '-', so that a long device path (/dev/disk/by-id/usb-...) wraps between
// its parts instead of inside one. Screen readers get the message as it is.
QString withPathBreaks(const QString& message) {
    QString shown;
    shown.reserve(message.size() + message.size() / 4);
    bool inPath = false;
    for (qsizetype i = 0; i < message.size(); ++i) {
        QChar c = message[i];
        if (c.isSpace())
            inPath = false;
        else if (c == u'/')
            inPath = true;
        shown += c;
        bool last = i + 1 == message.size() || message[i + 1].isSpace();
        if (inPath && !last && (c == u'/' || c == u'_' || c == u'-'))
            shown += QChar(0x200B);
    }
    return shown;
}

}  // namespace

QMessageBox::Icon alertIcon(AlertType type) {
    switch (type) {
        case kAlertStopAlert:
            return QMessageBox::Critical;
        case kAlertNoteAlert:
            return QMessageBox::Information;
        case kAlertCautionAlert:
            return QMessageBox::Warning;
        default:
            return QMessageBox::NoIcon;
    }
}

QMessageBox* makeAlertBox(const Alert& alert, InputQueue& queue, QWidget* parent) {
    auto* box = new QMessageBox(parent);
    box->setWindowModality(Qt::ApplicationModal);
    box->setIcon(alertIcon(alert.type));
    box->setTextFormat(Qt::PlainText);
    box->setText(qtext(alert.title));
    box->setInformativeText(withPathBreaks(qtext(alert.message)));
    box->setAccessibleName(qtext(alert.title));
    box->setAccessibleDescription(qtext(alert.message));
    box->setWindowTitle(QApplication::applicationDisplayName());
    // A reading width for the message (the box would otherwise wrap it after a few words).
    box->setStyleSheet(QStringLiteral("#qt_msgbox_informativelabel { min-width: 26em; }"));
    Mnemonics mnemonics;
    bool hasCancel = false;
    for (const AlertButton& button : alert.buttons) {
        // One role for all: the box then keeps the model's order.
        QPushButton* shown = box->addButton(mnemonics.label(button.label), QMessageBox::ActionRole);
        shown->setAccessibleName(qtext(button.label));
        DialogItemIndex item = button.item;
        QObject::connect(shown, &QPushButton::clicked, box,
                         [&queue, item] { queue.push(dismissInput(item)); });
        if (button.isDefault)
            box->setDefaultButton(shown);
        if (button.isCancel) {
            box->setEscapeButton(shown);
            hasCancel = true;
        }
    }
    if (!hasCancel)
        box->installEventFilter(new NoCancel(box));
    return box;
}

}  // namespace plat::desktop
