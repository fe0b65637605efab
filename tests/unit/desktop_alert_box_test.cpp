// The desktop's alert box laid out as Qt shows it: a device path in the message wraps between
// its parts, neither split inside one nor running past the box's edge, wherever in the line it
// falls.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "desktop/alert_box.h"
#include "desktop/input_queue.h"
#include "desktop_sanitizer_suppressions.h"

namespace {

void startQt() {
    static QApplication* app = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        static int argc = 1;
        static char name[] = "desktop_alert_box_test";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    (void)app;
}

// A line of the box's message as its label lays it out, and whether it fits the label's width
// (a line too long is cut off at the label's edge).
struct ShownLine {
    QString text;
    bool fits = true;
};

// The lines of the box's message at the width the label has on screen.
std::vector<ShownLine> shownLines(QMessageBox& box) {
    box.show();
    QApplication::processEvents();
    auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    EXPECT_NE(label, nullptr);
    // (the message box's text is selectable, so the label lays it out in a document)
    auto* document = label ? label->findChild<QTextDocument*>() : nullptr;
    EXPECT_NE(document, nullptr) << "no document in the message label";
    std::vector<ShownLine> lines;
    if (!document)
        return lines;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        QTextLayout* layout = block.layout();
        for (int i = 0; i < layout->lineCount(); ++i) {
            QTextLine line = layout->lineAt(i);
            lines.push_back({block.text().mid(line.textStart(), line.textLength()),
                             line.naturalTextWidth() <= label->contentsRect().width()});
        }
    }
    return lines;
}

// Whether a line may end after this character: at a space, or after a path's separator.
bool isBreakPoint(QChar c) {
    return c.isSpace() || c == QChar(0x200B) || c == u'/' || c == u'_' || c == u'-';
}

// Drive names as the erase warning lists them, the longest a by-id link with a model and serial
// that together are wider than a line.
const char* const kDriveNames[] = {
    "ZANTREL DISK ZT0001 (/dev/sdb)",
    "Zantrel Portable ZT01ABCDEF0123456789 "
    "(/dev/disk/by-id/"
    "usb-Zantrel_Portable_External_Hard_Disk_Drive_USB3_ZT01ABCDEF0123456789-0:0)",
    "ZT0002 (/dev/disk/by-path/pci-0000:00:14.0-usb-0:2:1.0-scsi-0:0:0:0)",
};

TEST(DesktopAlertBox, APathWrapsBetweenItsPartsWhereverItFalls) {
    startQt();
    for (const char* names : kDriveNames) {
        // Words of growing length before the names move the path along the line.
        for (int shift = 0; shift < 40; shift += 3) {
            plat::Alert alert;
            alert.title = "Erase the drive and remove its password?";
            alert.message = "Erasing deletes everything on the drive and cannot be undone. " +
                            std::string(std::size_t(shift), 'x') +
                            " Every drive found is erased: " + names + ".";
            alert.buttons = {{2, "Cancel", true, true}, {1, "Erase", false, false}};
            plat::desktop::InputQueue queue;
            std::unique_ptr<QMessageBox> box(plat::desktop::makeAlertBox(alert, queue, nullptr));
            std::vector<ShownLine> lines = shownLines(*box);
            ASSERT_GT(lines.size(), 1u) << names;
            QString joined;
            for (std::size_t i = 0; i < lines.size(); ++i) {
                joined += lines[i].text;
                EXPECT_TRUE(lines[i].fits) << "cut off: \"" << lines[i].text.toStdString() << "\"";
                if (i + 1 < lines.size()) {
                    EXPECT_TRUE(isBreakPoint(lines[i].text.back()))
                        << "a word split at the end of \"" << lines[i].text.toStdString()
                        << "\", before \"" << lines[i + 1].text.toStdString() << "\"";
                }
            }
            // Nothing of the message is lost or changed, and screen readers get it as it is.
            EXPECT_EQ(joined.remove(QChar(0x200B)).toStdString(), alert.message);
            EXPECT_EQ(box->accessibleDescription().toStdString(), alert.message);
        }
    }
}

}  // namespace
