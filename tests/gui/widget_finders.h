// How the widget tests find what a user sees: a button by its text, an edit by its name, and
// typing into it. A missing widget fails the test (and the finder gives null).
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QString>
#include <QTest>
#include <QWidget>

template <typename B>
B* labelled(QWidget& parent, const QString& text) {
  for (B* b : parent.findChildren<B*>())
    if (b->text() == text) return b;
  ADD_FAILURE() << "no button " << text.toStdString();
  return nullptr;
}
inline QPushButton* button(QWidget& parent, const QString& text) {
  return labelled<QPushButton>(parent, text);
}
inline QRadioButton* radio(QWidget& parent, const QString& text) {
  return labelled<QRadioButton>(parent, text);
}
inline QCheckBox* check(QWidget& parent, const QString& text) {
  return labelled<QCheckBox>(parent, text);
}

// Replaces the text of the edit of that object name with keys typed into it.
inline void type(QWidget& parent, const QString& name, const QString& text) {
  QLineEdit* e = parent.findChild<QLineEdit*>(name);
  ASSERT_NE(e, nullptr) << name.toStdString();
  e->setFocus();
  e->selectAll();
  QTest::keyClicks(e, text);
}
