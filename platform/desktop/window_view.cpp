#include "desktop/window_view.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "desktop/menu_bar.h"
#include "desktop/mnemonics.h"
#include "desktop/password_handover.h"

namespace plat::desktop {

namespace {

QString qtext(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
}

QString qtext(const SecureText& text) {
    return QString::fromUtf8(text.view().data(), qsizetype(text.view().size()));
}

bool isField(const Control& control) {
    return control.kind == ControlKind::EditText || control.kind == ControlKind::PasswordText;
}

// The bar shows the value between minimum and maximum; without a range yet, nothing done
// (a bar without a range would be Qt's busy indicator, which animates without end). An
// indeterminate bar is that busy indicator, with no percentage.
void showBar(QProgressBar& bar, const Control& control) {
    bar.setTextVisible(!control.indeterminate);
    if (control.indeterminate) {
        bar.setRange(0, 0);
    } else if (control.maximum > control.minimum) {
        bar.setRange(control.minimum, control.maximum);
        bar.setValue(std::clamp(control.value, control.minimum, control.maximum));
    } else {
        bar.setRange(0, 1);
        bar.setValue(0);
    }
}

// The wrap width of static texts, so that a window keeps a reading width.
constexpr int kTextWidth = 440;

}  // namespace

WindowView::WindowView(const Window& model, InputQueue& queue) : model_(model), queue_(queue) {
    setObjectName(qtext(model.name));
    setWindowTitle(qtext(model.title));
    setAccessibleName(qtext(model.title));
    build();
}

void WindowView::build() {
    auto* content = new QWidget(this);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(12);
    Mnemonics mnemonics;
    QHBoxLayout* buttonRow = nullptr;
    QWidget* previousInOrder = nullptr;
    for (const auto& owned : model_.controls) {
        const Control& control = *owned;
        QWidget* widget = nullptr;
        if (control.kind != ControlKind::PushButton)
            buttonRow = nullptr;
        switch (control.kind) {
            case ControlKind::StaticText: {
                auto* label = new QLabel(qtext(control.text), content);
                label->setTextFormat(Qt::PlainText);
                label->setWordWrap(true);
                label->setMinimumWidth(kTextWidth);
                label->setAccessibleName(qtext(control.text));
                column->addWidget(label);
                widget = label;
                break;
            }
            case ControlKind::EditText:
            case ControlKind::PasswordText: {
                auto* row = new QHBoxLayout;
                auto* label = new QLabel(mnemonics.label(control.title), content);
                label->setAccessibleName(qtext(control.title));
                auto* field = new QLineEdit(content);
                field->setAccessibleName(qtext(control.title));
                if (control.kind == ControlKind::PasswordText)
                    field->setEchoMode(QLineEdit::Password);
                label->setBuddy(field);
                row->addWidget(label);
                row->addWidget(field, 1);
                column->addLayout(row);
                widget = field;
                break;
            }
            case ControlKind::Checkbox: {
                auto* box = new QCheckBox(mnemonics.label(control.title), content);
                box->setAccessibleName(qtext(control.title));
                box->setChecked(control.value != 0);
                SInt32 id = control.id;
                connect(box, &QCheckBox::clicked, this,
                        [this, id](bool checked) { queue_.push(valueInput(id, checked ? 1 : 0)); });
                column->addWidget(box);
                widget = box;
                break;
            }
            case ControlKind::PushButton: {
                if (!buttonRow) {
                    buttonRow = new QHBoxLayout;
                    buttonRow->addStretch(1);
                    column->addLayout(buttonRow);
                }
                auto* button = new QPushButton(mnemonics.label(control.title), content);
                button->setAccessibleName(qtext(control.title));
                button->setAutoDefault(false);
                button->setDefault(control.isDefault);
                const Control* pressed = &control;
                connect(button, &QPushButton::clicked, this, [this, pressed] { press(*pressed); });
                buttonRow->addWidget(button);
                widget = button;
                break;
            }
            case ControlKind::ProgressBar: {
                auto* bar = new QProgressBar(content);
                bar->setAccessibleName(qtext(model_.title));
                bar->setTextVisible(true);
                showBar(*bar, control);
                column->addWidget(bar);
                widget = bar;
                break;
            }
        }
        widgets_[&control] = widget;
        if (widget->focusPolicy() != Qt::NoFocus) {
            if (previousInOrder)
                setTabOrder(previousInOrder, widget);
            previousInOrder = widget;
        }
    }
    column->addStretch(1);
    setCentralWidget(content);
}

QWidget* WindowView::widgetOf(const Control& control) const {
    auto found = widgets_.find(&control);
    return found == widgets_.end() ? nullptr : found->second;
}

void WindowView::refresh(const Control& control) {
    QWidget* widget = widgetOf(control);
    if (!widget)
        return;
    switch (control.kind) {
        case ControlKind::StaticText: {
            auto* label = static_cast<QLabel*>(widget);
            label->setText(qtext(control.text));
            label->setAccessibleName(qtext(control.text));
            break;
        }
        case ControlKind::Checkbox:
            static_cast<QCheckBox*>(widget)->setChecked(control.value != 0);
            break;
        case ControlKind::ProgressBar:
            showBar(*static_cast<QProgressBar*>(widget), control);
            break;
        case ControlKind::EditText:
        case ControlKind::PasswordText:
        case ControlKind::PushButton:
            break;  // what is typed stays the person's until a button hands it over
    }
}

void WindowView::focus(const Control& control) {
    if (QWidget* widget = widgetOf(control))
        widget->setFocus(Qt::OtherFocusReason);
}

void WindowView::setMenus(const MenuBar& menus) {
    fillMenuBar(*menuBar(), menus, queue_);
}

void WindowView::press(const Control& button) {
    for (const auto& owned : model_.controls) {
        if (!isField(*owned) || owned->signature == 0)
            continue;
        auto* field = static_cast<QLineEdit*>(widgetOf(*owned));
        UserInput input;
        input.kind = UserInput::Kind::SetText;
        input.controlId = owned->id;
        input.text = takeFieldText(*field);
        queue_.push(std::move(input));
    }
    queue_.push(commandInput(button.command));
}

void WindowView::keyPressEvent(QKeyEvent* event) {
    bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    bool escape = event->key() == Qt::Key_Escape;
    Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    if ((enter || escape) && modifiers == Qt::NoModifier) {
        for (const auto& owned : model_.controls) {
            const Control& control = *owned;
            if (control.kind == ControlKind::PushButton &&
                (enter ? control.isDefault : control.isCancel)) {
                event->accept();
                press(control);
                return;
            }
        }
    }
    QMainWindow::keyPressEvent(event);
}

// Closing the window is the Quit command (which may ask first, during an erase).
void WindowView::closeEvent(QCloseEvent* event) {
    event->ignore();
    queue_.push(commandInput(kHICommandQuit));
}

}  // namespace plat::desktop
