#pragma once
#include <QApplication>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace mis::test {

// Shows a modal dialog through show(); once it is up, hands it to read and closes it.
template <class Dialog>
void whileShown(const std::function<void()>& show, const std::function<void(Dialog&)>& read) {
    bool seen = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        if (!dialog || seen)
            return;
        seen = true;
        read(*dialog);
        dialog->reject();
    });
    poll.start();
    show();
    EXPECT_TRUE(seen);
}

} // namespace mis::test
