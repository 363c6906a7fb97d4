// The central engine's parameters page.
#pragma once

#include "wizard/FormServerParams.h"

namespace qen {

class TFormRemoteParams : public TFormServerParams {
  Q_OBJECT
public:
  explicit TFormRemoteParams(QWidget* parent = nullptr)
      : TFormServerParams("FormRemoteParams", "Prerrequisitos Motor de Sincronización", parent) {}
};

}  // namespace qen
