/*
 * Turns the model's menu bar into Qt menus. Each title and item label gets a mnemonic, and each
 * item gets the shortcut parsed from the model's text. Triggering an item pushes its command onto
 * the input queue.
 */
#include "desktop/menu_bar.h"

#include <QAction>
#include <QMenu>

#include "desktop/mnemonics.h"

namespace plat::desktop {

QKeySequence shortcutOf(const std::string& shortcut) {
    if (shortcut.empty())
        return {};
    QString text = QString::fromUtf8(shortcut.data(), qsizetype(shortcut.size()));
    // "Ctrl-Q" and "Ctrl-Shift-Q": the keys joined by '-' (a last '-' is the minus key itself).
    QString joined;
    for (qsizetype i = 0; i < text.size(); ++i)
        joined += text[i] == u'-' && i + 1 < text.size() ? QChar(u'+') : text[i];
    return QKeySequence(joined, QKeySequence::PortableText);
}

void fillMenuBar(QMenuBar& bar, const MenuBar& model, InputQueue& queue) {
    // Clearing first keeps a second call from appending to earlier menus; the actions capture
    // queue by reference, so it must outlive them.
    bar.clear();
    bar.setAccessibleName(QString::fromStdString(model.name));
    Mnemonics titles;
    for (const Menu& menu : model.menus) {
        QMenu* shown = bar.addMenu(titles.label(menu.title));
        shown->setAccessibleName(QString::fromStdString(menu.title));
        // Item letters are tracked per menu, apart from the letters the titles take.
        Mnemonics items;
        for (const MenuItem& item : menu.items) {
            QAction* action = shown->addAction(items.label(item.title));
            action->setShortcut(shortcutOf(item.shortcut));
            action->setShortcutContext(Qt::WindowShortcut);
            FourCharCode command = item.command;
            QObject::connect(action, &QAction::triggered,
                             [&queue, command] { queue.push(commandInput(command)); });
        }
    }
}

}  // namespace plat::desktop
