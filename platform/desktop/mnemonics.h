// Keyboard mnemonics (Alt+letter) for the titles of one window, menu or alert: each title
// gets the first of its letters or digits that no earlier title of the group took.
#pragma once

#include <QSet>
#include <QString>
#include <string>

namespace plat::desktop {

class Mnemonics {
  public:
    // The title as a widget's text: '&' doubled, and '&' before the chosen character; without
    // a free character the title gets no mnemonic.
    QString label(const std::string& title);

  private:
    QSet<QChar> taken_;
};

// The title as a widget's text with no mnemonic ('&' doubled).
QString plainLabel(const std::string& title);

}  // namespace plat::desktop
