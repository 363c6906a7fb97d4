// A database field group on its own, for the tests of the group: a fresh
// system root (its temporary folder holds the SQLite files), message boxes
// answered by a script, and the exceptions of its button kept (an explained
// failure as its Spanish text, a line break and the technical details).
#pragma once

#include <gtest/gtest.h>

#include <QApplication>

#include <memory>
#include <optional>
#include <string>

#include "common/ui/UtilVcl.h"
#include "core/Exception.h"
#include "support/ScopedDialogs.h"
#include "support/TestFiles.h"
#include "wizard/DatabaseFieldGroup.h"
#include "wizard/installation/ExplainedError.h"
#include "wizard/Guard.h"

namespace qen::test {

inline QApplication& GroupApp() {
  static int argc = 1;
  static char name[] = "database-group-test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

class DatabaseGroupTest : public ::testing::Test {
protected:
  void SetUp() override {
    GroupApp();
    SetApplicationExceptionHandler([this](std::exception_ptr e) {
      std::string raised = ExceptionMessage(e);
      try {
        std::rethrow_exception(e);
      } catch (const EExplainedError& explained) {
        raised += "\n" + explained.Details();
      } catch (...) {
      }
      Raised.push_back(raised);
    });
  }
  void TearDown() override {
    SetApplicationExceptionHandler(nullptr);
  }

  TempDir Root{"qen-db-group"};
  ScopedEnv SystemRoot{"QEN_SYSTEM_ROOT", Root.str()};
  std::shared_ptr<TScriptedMessageDialog> Dialogs = std::make_shared<TScriptedMessageDialog>();
  ScopedMessageDialogs DialogScope{Dialogs};
  std::vector<std::string> Raised;
};

}  // namespace qen::test
