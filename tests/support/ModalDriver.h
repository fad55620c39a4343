// Driving modal windows from a test: exec() does not return until the window
// closes, so the test's hands on it run from the event loop.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <functional>
#include <type_traits>

namespace kxtest {

namespace detail {
// The window type a handler takes: QDialog for `[](QDialog* d) {...}`.
template <class F>
struct WindowArg : WindowArg<decltype(&F::operator())> {};
template <class C, class R, class A>
struct WindowArg<R (C::*)(A) const> {
    using type = std::remove_pointer_t<A>;
};
template <class C, class R, class A>
struct WindowArg<R (C::*)(A)> {
    using type = std::remove_pointer_t<A>;
};
template <class R, class A>
struct WindowArg<R (*)(A)> {
    using type = std::remove_pointer_t<A>;
};

// Closes a window a handler left open, as its Cancel would.
inline void CloseLeftOpen(QWidget* w) {
    if (auto* d = qobject_cast<QDialog*>(w))
        d->done(QDialog::Rejected);
    else
        w->close();
}
}  // namespace detail

// Runs `act` on the modal window once exec() has put it up: the first modal
// window of the handler's type (T, or the type the handler takes). A window
// left open by `act` fails the test and is closed, so no test can hang.
template <class T = void, class Act>
void OnModal(Act act, int tries = 1000) {
    using W = std::conditional_t<std::is_void_v<T>, typename detail::WindowArg<Act>::type, T>;
    QTimer::singleShot(0, qApp, [act, tries] {
        auto* w = qobject_cast<W*>(QApplication::activeModalWidget());
        if (!w) {
            if (tries > 0) OnModal<W>(act, tries - 1);
            return;
        }
        QPointer<W> shown(w);
        act(w);
        if (!shown || !shown->isVisible()) return;
        QTest::qFail("the dialog stayed open", __FILE__, __LINE__);
        detail::CloseLeftOpen(shown.data());
    });
}

// Runs `act` once on the modal window that comes up while the object lives;
// a window left open by `act` fails the test and is closed, so nothing
// hangs. Gone with its scope, so it never reaches another test's window.
class ModalDriver {
public:
    explicit ModalDriver(std::function<void(QWidget*)> act);
    ModalDriver(const ModalDriver&) = delete;
    ModalDriver& operator=(const ModalDriver&) = delete;

    int opened = 0;

private:
    std::function<void(QWidget*)> act_;
    QTimer timer_;
    bool done_ = false;
};

}  // namespace kxtest
