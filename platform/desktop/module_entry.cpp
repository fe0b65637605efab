// The module's one entry point (desktop_module.h): starts Qt and makes the desktop front-end.
#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "desktop/desktop_front_end.h"
#include "desktop/desktop_module.h"

namespace {

QtMessageHandler qtDefault = nullptr;
bool starting = false;

// While Qt starts, a fatal message (no display to connect to, no platform plugin) ends the
// run as a front-end that cannot start does: the message and status 2, not an abort.
void onQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg && starting) {
        // (Qt's own advice, to reinstall, is beside the point: what is missing is a display.)
        std::fprintf(stderr,
                     "zantrel-unlock: the desktop front-end cannot start: no display to show "
                     "its window on (DISPLAY or WAYLAND_DISPLAY; --terminal uses the terminal "
                     "instead)\n");
        std::fflush(stderr);
        std::_Exit(2);
    }
    if (qtDefault)
        qtDefault(type, context, message);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) plat::FrontEnd* zt_make_desktop_front_end(
    char* error, unsigned long errorSize) {
    static_assert(std::is_same_v<decltype(&zt_make_desktop_front_end), plat::DesktopFactory>);
    if (!QApplication::instance()) {
        // Qt keeps these for the whole run; the utility's own options are not Qt's.
        static int argc = 1;
        static char name[] = "zantrel-unlock";
        static char* argv[] = {name, nullptr};
        qtDefault = qInstallMessageHandler(onQtMessage);
        starting = true;
        QApplication::setApplicationName(QStringLiteral("zantrel-unlock"));
        QApplication::setApplicationDisplayName(QStringLiteral("Zantrel Unlock"));
        QApplication::setDesktopFileName(QStringLiteral("zantrel-unlock"));
        QApplication::setQuitOnLastWindowClosed(false);
        new QApplication(argc, argv);
        starting = false;
    }
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        std::snprintf(error, errorSize, "another kind of Qt application is running");
        return nullptr;
    }
    return new plat::desktop::DesktopFrontEnd;
}
