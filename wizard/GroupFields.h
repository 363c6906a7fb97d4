// Labels and text boxes placed in a group box of a parameters page: labels
// on the left, left-aligned and vertically centred on their row, text boxes
// from a common column.
#pragma once

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QString>

namespace qen {

constexpr int kGroupLabelLeft = 12;
constexpr int kGroupFieldLeft = 120;

inline QLabel* GroupLabel(QGroupBox* box, const char* name, const char* caption, int top) {
  auto* label = new QLabel(QString::fromUtf8(caption), box);
  label->setObjectName(QString::fromLatin1(name));
  label->setGeometry(kGroupLabelLeft, top, kGroupFieldLeft - kGroupLabelLeft - 6, 21);
  label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  return label;
}

inline QLineEdit* GroupEdit(QGroupBox* box, const char* name, int left, int top, int width) {
  auto* edit = new QLineEdit(box);
  edit->setObjectName(QString::fromLatin1(name));
  edit->setGeometry(left, top, width, 21);
  return edit;
}

}  // namespace qen
