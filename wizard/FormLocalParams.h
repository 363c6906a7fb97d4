// The store server's parameters page.
#pragma once

#include "wizard/FormServerParams.h"

namespace qen {

class TFormLocalParams : public TFormServerParams {
  Q_OBJECT
public:
  explicit TFormLocalParams(QWidget* parent = nullptr)
      : TFormServerParams("FormLocalParams", "Prerrequisitos Servidor Tienda", parent) {}
};

}  // namespace qen
