/*
 * A zero-interval timer looks for a modal window and hands the first one to the callback.
 */
#include "support/ModalDriver.h"

namespace kxtest {

ModalDriver::ModalDriver(std::function<void(QWidget*)> act) : act_(std::move(act)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || done_) return;
        // Set before act_ runs, since a nested event loop there would fire the timer again.
        done_ = true;
        ++opened;
        QPointer<QWidget> shown(w);
        act_(w);
        if (!shown || !shown->isVisible()) return;
        QTest::qFail("the dialog stayed open", __FILE__, __LINE__);
        detail::CloseLeftOpen(shown.data());
    });
    timer_.start(0);
}

}  // namespace kxtest
