#pragma once
// A control drawn enabled and then disabled: the two pictures must differ, so that a
// disabled control looks disabled. Its state is given back afterwards.
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>

namespace movanta::test {

inline void ExpectDisabledLooksDifferent(QWidget* w) {
    const bool was = w->isEnabled();
    w->setEnabled(true);
    const QImage enabled = w->grab().toImage();
    w->setEnabled(false);
    EXPECT_NE(w->grab().toImage(), enabled) << w->objectName().toStdString();
    w->setEnabled(was);
}

}  // namespace movanta::test
