#include "platform/qt/menus.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>

#include <utility>

#include "platform/resource_table.h"
#include "platform/strings.h"
#include "platform/qt/message_loop.h"
#include "platform/qt/pwindow.h"
#include "platform/window.h"

namespace {

const char* kIdProperty = "commandId";
const char* kRecentProperty = "recentFile";
const char* kWindowListProperty = "windowList";
// The Window menu is the one holding the cascade command; its list of the
// document windows takes the class library's ids, nine windows and then the
// command that lists them all.
constexpr std::uint32_t kWindowMenuMark = 57650;

std::uint32_t IdOf(const QAction* action)
{
    bool ok = false;
    std::uint32_t id = action->property(kIdProperty).toUInt(&ok);
    return ok ? id : 0;
}

// Every action of a menu tree, submenus' included.
void CollectActions(const QWidget* menu, std::vector<QAction*>& out)
{
    for (QAction* a : menu->actions()) {
        out.push_back(a);
        if (QMenu* sub = a->menu())
            CollectActions(sub, out);
    }
}

// Whether the menu offers anything to choose: an enabled item, or an enabled
// submenu (whose own state the caller has worked out first).
bool OffersAnything(const QMenu* menu)
{
    for (const QAction* a : menu->actions())
        if (!a->isSeparator() && a->isEnabled())
            return true;
    return false;
}

// A submenu with nothing to choose is greyed as a whole, inner ones first,
// so that no menu opens on a list of greyed items.
void GreyEmptySubmenus(QMenu* menu)
{
    for (QAction* a : menu->actions())
        if (QMenu* sub = a->menu()) {
            GreyEmptySubmenus(sub);
            a->setEnabled(OffersAnything(sub));
        }
}

void ApplyUpdate(QAction* action, const CmdUI& ui)
{
    action->setEnabled(ui.enabled());
    if (auto check = ui.check()) {
        action->setCheckable(true);
        action->setChecked(*check != 0);
    }
    if (ui.text())
        action->setText(QString::fromStdString(*ui.text()));
}

}  // namespace

MenuBar::MenuBar(Hwnd owner, CommandRouter* router) : owner_(owner), router_(router), bar_(new QMenuBar) {}

MenuBar::~MenuBar()
{
    // The frame may have taken the bar over; it is ours only while parentless.
    if (bar_ && !bar_->parent())
        delete bar_;
}

QAction* MenuBar::MakeAction(QObject* parent, const MenuItem& item)
{
    auto* action = new QAction(QString::fromStdString(item.text), parent);
    action->setProperty(kIdProperty, item.id);
    action->setEnabled(!item.grayed);
    if (item.checked) {
        action->setCheckable(true);
        action->setChecked(true);
    }
    std::uint32_t id = item.id;
    connect(action, &QAction::triggered, this, [this, id] { Trigger(id); });
    connect(action, &QAction::hovered, this, [this, id] {
        if (prompt_)
            prompt_(id);
    });
    return action;
}

void MenuBar::AddItems(QMenu* menu, const std::vector<MenuItem>& items)
{
    for (const MenuItem& item : items) {
        switch (item.kind) {
        case MenuItem::Kind::Separator:
            menu->addSeparator();
            break;
        case MenuItem::Kind::Popup: {
            QMenu* sub = menu->addMenu(QString::fromStdString(item.text));
            connect(sub, &QMenu::aboutToShow, this, [this, sub] { PopupShown(sub, false); });
            AddItems(sub, item.children);
            break;
        }
        case MenuItem::Kind::Command:
            menu->addAction(MakeAction(menu, item));
            break;
        }
    }
}

void MenuBar::Build(const std::vector<MenuItem>& items)
{
    bar_->clear();
    menuActive_ = false;
    for (const MenuItem& item : items) {
        if (item.kind == MenuItem::Kind::Popup) {
            QMenu* menu = bar_->addMenu(QString::fromStdString(item.text));
            connect(menu, &QMenu::aboutToShow, this, [this, menu] { PopupShown(menu, true); });
            connect(menu, &QMenu::aboutToHide, this, [this] { PopupHidden(); });
            AddItems(menu, item.children);
        } else if (item.kind == MenuItem::Kind::Command) {
            bar_->addAction(MakeAction(bar_, item));
        }
    }
    if (recent_)
        if (QAction* placeholder = FindAction(recent_->firstId()))
            recentPlaceholderText_ = placeholder->text();
}

QAction* MenuBar::FindAction(std::uint32_t id) const
{
    std::vector<QAction*> all;
    CollectActions(bar_, all);
    for (QAction* a : all)
        if (!a->menu() && !a->isSeparator() && IdOf(a) == id)
            return a;
    return nullptr;
}

bool MenuBar::CheckItem(std::uint32_t id, bool checked)
{
    QAction* a = FindAction(id);
    if (!a)
        return false;
    a->setCheckable(true);
    a->setChecked(checked);
    return true;
}

bool MenuBar::EnableItem(std::uint32_t id, bool enabled)
{
    QAction* a = FindAction(id);
    if (!a)
        return false;
    a->setEnabled(enabled);
    return true;
}

bool MenuBar::ReplaceItem(std::uint32_t id, const std::vector<MenuItem>& entries)
{
    QAction* old = FindAction(id);
    if (!old)
        return false;
    QMenu* menu = nullptr;
    std::vector<QAction*> all;
    CollectActions(bar_, all);
    for (QAction* a : all)
        if (a->menu() && a->menu()->actions().contains(old))
            menu = a->menu();
    if (!menu)
        return false;
    for (const MenuItem& e : entries) {
        if (e.kind == MenuItem::Kind::Separator) {
            auto* sep = new QAction(menu);
            sep->setSeparator(true);
            menu->insertAction(old, sep);
        } else if (e.kind == MenuItem::Kind::Command) {
            menu->insertAction(old, MakeAction(menu, e));
        }
    }
    menu->removeAction(old);
    old->deleteLater();
    return true;
}

void MenuBar::SetRecentFiles(const RecentFileList* list, std::function<std::string()> currentFolder)
{
    recent_ = list;
    currentFolder_ = std::move(currentFolder);
    if (recent_)
        if (QAction* placeholder = FindAction(recent_->firstId()))
            recentPlaceholderText_ = placeholder->text();
}

void MenuBar::RefreshRecentFiles(QMenu* menu)
{
    if (!recent_)
        return;
    // The list's items, or the placeholder standing for it, in this menu.
    QAction* anchor = nullptr;
    std::vector<QAction*> old;
    for (QAction* a : menu->actions()) {
        std::uint32_t id = IdOf(a);
        if (!a->isSeparator() && !a->menu() && id >= recent_->firstId() &&
            id < recent_->firstId() + recent_->capacity()) {
            if (!anchor)
                anchor = a;
            old.push_back(a);
        }
    }
    if (!anchor)
        return;
    int at = static_cast<int>(menu->actions().indexOf(anchor));
    for (QAction* a : old) {
        menu->removeAction(a);
        a->deleteLater();
    }
    QAction* before = at < menu->actions().size() ? menu->actions().at(at) : nullptr;
    std::string folder = currentFolder_ ? currentFolder_() : std::string();
    std::vector<QAction*> fresh;
    if (recent_->size() == 0) {
        QAction* placeholder = MakeAction(menu, MenuItem::Command(recentPlaceholderText_.toStdString(),
                                                                      recent_->firstId(), true));
        placeholder->setProperty(kRecentProperty, true);
        fresh.push_back(placeholder);
    } else {
        for (std::size_t i = 0; i < recent_->size(); ++i) {
            auto entry = MenuItem::Command(recent_->MenuText(i, folder),
                                              recent_->firstId() + static_cast<std::uint32_t>(i));
            fresh.push_back(MakeAction(menu, entry));
        }
    }
    for (QAction* a : fresh)
        menu->insertAction(before, a);
}

void MenuBar::RefreshWindowList(QMenu* menu)
{
    if (!windowList_)
        return;
    bool windowMenu = false;
    for (QAction* a : menu->actions()) {
        if (a->property(kWindowListProperty).toBool())
            a->deleteLater();
        windowMenu = windowMenu || (!a->menu() && IdOf(a) == kWindowMenuMark);
    }
    for (QAction* a : menu->actions())
        if (a->property(kWindowListProperty).toBool())
            menu->removeAction(a);
    if (!windowMenu)
        return;
    const std::vector<WindowListEntry> windows = windowList_();
    if (windows.empty())
        return;
    QAction* separator = menu->addSeparator();
    separator->setProperty(kWindowListProperty, true);
    const int shown = std::min<int>(static_cast<int>(windows.size()), kMdiListedWindows);
    for (int i = 0; i < shown; ++i) {
        MenuItem item;
        item.kind = MenuItem::Kind::Command;
        item.id = kCmdFirstMdiChild + static_cast<std::uint32_t>(i);
        item.text = "&" + std::to_string(i + 1) + " " + windows[static_cast<std::size_t>(i)].title;
        item.checked = windows[static_cast<std::size_t>(i)].active;
        QAction* a = MakeAction(menu, item);
        a->setProperty(kWindowListProperty, true);
        menu->addAction(a);
    }
    if (static_cast<int>(windows.size()) > kMdiListedWindows) {
        MenuItem more;
        more.kind = MenuItem::Kind::Command;
        more.id = kCmdMoreWindows;
        more.text = LoadResString(rid::str::kMoreWindows);
        QAction* a = MakeAction(menu, more);
        a->setProperty(kWindowListProperty, true);
        menu->addAction(a);
    }
}

void MenuBar::UpdateMenu(QMenu* menu)
{
    RefreshRecentFiles(menu);
    RefreshWindowList(menu);
    if (!router_)
        return;
    for (QAction* a : menu->actions()) {
        // A submenu's items are brought up to date with the menu that holds
        // it, so that it can be greyed when none of them is live.
        if (QMenu* sub = a->menu()) {
            UpdateMenu(sub);
            a->setEnabled(OffersAnything(sub));
            continue;
        }
        if (a->isSeparator())
            continue;
        std::uint32_t id = IdOf(a);
        // The empty recent-file placeholder stays grey whatever the handlers say.
        if (id == 0 || a->property(kRecentProperty).toBool())
            continue;
        CmdUI ui(id);
        router_->DoUpdate(ui, true);
        ApplyUpdate(a, ui);
    }
}

void MenuBar::PopupShown(QMenu* menu, bool topLevel)
{
    if (topLevel && !menuActive_) {
        menuActive_ = true;
        SendMsg(owner_, MakeMsg(MsgKind::InitMenu));
    }
    UpdateMenu(menu);
}

void MenuBar::PopupHidden()
{
    // Moving from one menu of the bar to the next hides one and shows the other;
    // the session ends only when none is open once the loop comes back.
    PostToLoop(this, [this] {
        for (QAction* a : bar_->actions())
            if (a->menu() && a->menu()->isVisible())
                return;
        if (menuActive_ && prompt_)
            prompt_(0);
        menuActive_ = false;
    });
}

void MenuBar::Trigger(std::uint32_t id)
{
    // After the menu has closed, as the classic menu loop posted its command;
    // a command chosen just before a long operation started waits for its end,
    // never running inside the operation's pump.
    QPointer<MenuBar> self(this);
    PostToLoop(this, [self, id] {
        if (!self)
            return;
        ++self->commandsSent_;
        if (self->router_)
            self->router_->Dispatch(id);
        else
            PostMsg(self->owner_, MakeCommand(id));
        // A command chosen from a menu is input as a key or a click is: the
        // idle work after it (titles, the bars' state) must not wait for the
        // next move of the pointer.
        IdleScheduler::Instance().Wake();
    });
}

void UpdateDialogControls(QWidget* panel, const CommandRouter& router, bool disableIfNoHandler)
{
    if (!panel)
        return;
    for (QWidget* w : panel->findChildren<QWidget*>()) {
        bool ok = false;
        std::uint32_t id = w->property(kControlIdProperty).toUInt(&ok);
        if (!ok || id == 0)
            continue;
        CmdUI ui(id);
        router.DoUpdate(ui, disableIfNoHandler && w->property(kNeedsHandlerProperty).toBool());
        if (ui.enableChanged())
            w->setEnabled(ui.enabled());
        auto* button = qobject_cast<QAbstractButton*>(w);
        if (auto check = ui.check(); check && button) {
            auto* box = qobject_cast<QCheckBox*>(w);
            if (box && *check == 2) {
                box->setTristate(true);
                box->setCheckState(Qt::PartiallyChecked);
            } else {
                button->setCheckable(true);
                button->setChecked(*check != 0);
            }
        }
        if (ui.text()) {
            if (button)
                button->setText(QString::fromStdString(*ui.text()));
            else if (auto* label = qobject_cast<QLabel*>(w))
                label->setText(QString::fromStdString(*ui.text()));
        }
    }
}

std::uint32_t TrackPopupMenu(const MenuItem& popup, const QPoint& global, CommandRouter* router, bool dispatch)
{
    QMenu menu;
    std::function<void(QMenu*, const std::vector<MenuItem>&)> add = [&](QMenu* m, const auto& items) {
        for (const MenuItem& item : items) {
            if (item.kind == MenuItem::Kind::Separator) {
                m->addSeparator();
            } else if (item.kind == MenuItem::Kind::Popup) {
                add(m->addMenu(QString::fromStdString(item.text)), item.children);
            } else {
                QAction* a = m->addAction(QString::fromStdString(item.text));
                a->setProperty(kIdProperty, item.id);
                a->setEnabled(!item.grayed);
                if (item.checked) {
                    a->setCheckable(true);
                    a->setChecked(true);
                }
                if (router) {
                    CmdUI ui(item.id);
                    router->DoUpdate(ui, true);
                    ApplyUpdate(a, ui);
                }
            }
        }
    };
    add(&menu, popup.children);
    if (router)
        GreyEmptySubmenus(&menu);
    QAction* chosen = menu.exec(global);
    std::uint32_t id = chosen ? IdOf(chosen) : 0;
    if (id != 0 && dispatch && router)
        router->Dispatch(id);
    if (id != 0)
        IdleScheduler::Instance().Wake();
    return id;
}

// --- accelerators -----------------------------------------------------------------

namespace {

// Whether keys for `hwnd` belong to the frame `root`: the window is the frame
// or lies inside it, or in a bar or modeless window it holds (the tool-option
// bar's panel is a dialog of its own, docked or floating). A modal dialog keeps
// its keys: the frame's shortcuts must not run while it waits for an answer.
bool KeysBelongTo(Hwnd hwnd, Hwnd root)
{
    if (IsWindowWithin(hwnd, root))
        return true;
    QWidget* frame = PWindow::FromHwnd(root);
    if (!frame)
        return false;
    for (QWidget* w = PWindow::FromHwnd(hwnd); w; w = w->parentWidget()) {
        if (w == frame)
            return true;
        if (w->isWindow() && w->isModal())
            return false;
    }
    return false;
}

}  // namespace

AcceleratorTable::AcceleratorTable(Hwnd owner, std::vector<AccelEntry> entries, CommandRouter* router)
    : owner_(owner), entries_(std::move(entries)), router_(router)
{
    token_ = AddInputTranslator([this](const Msg& m) {
        // Keys typed into a field never reach here (platform/qt/field_keys.h).
        if (!KeysBelongTo(m.hwnd, owner_))
            return false;
        auto id = Match(m);
        if (!id)
            return false;
        // A key typed into the box of a long operation reaches this table
        // (the box belongs to the frame) while the operation pumps: its
        // command would start inside the running one. It runs once the
        // operation has ended, as the keys held for the other windows then.
        auto run = [router = router_, owner = owner_, command = *id] {
            if (router)
                router->Dispatch(command);
            else
                SendMsg(owner, MakeCommand(command, kAcceleratorCode));
        };
        if (PumpScopeOpen()) {
            if (QWidget* frame = PWindow::FromHwnd(owner_))
                RunOutsidePumps(frame, run);
            return true;
        }
        run();
        return true;
    });
}

AcceleratorTable::~AcceleratorTable() { RemoveInputTranslator(token_); }

std::optional<std::uint32_t> AcceleratorTable::Match(const Msg& m) const
{
    bool keyDown = m.kind == MsgKind::KeyDown || m.kind == MsgKind::SysKeyDown;
    bool charMsg = m.kind == MsgKind::Char || m.kind == MsgKind::SysChar;
    if (!keyDown && !charMsg)
        return std::nullopt;
    bool alt = m.kind == MsgKind::SysKeyDown || m.kind == MsgKind::SysChar;
    bool shift = m.keyFlags & MK_SHIFT;
    bool ctrl = m.keyFlags & MK_CONTROL;
    for (const AccelEntry& e : entries_) {
        bool virt = e.flags & FVIRTKEY;
        if (virt != keyDown || e.key != m.id)
            continue;
        if (virt) {
            if (bool(e.flags & FSHIFT) != shift || bool(e.flags & FCONTROL) != ctrl || bool(e.flags & FALT) != alt)
                continue;
        } else if (bool(e.flags & FALT) != alt) {
            continue;
        }
        return e.id;
    }
    return std::nullopt;
}
