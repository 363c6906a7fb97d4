// What the ERP link's page tests share: the installer tests' fixture, and
// the SQL Server answers the parameters and validation pages ask for and the
// validation page's choices.
#pragma once

#include <QComboBox>

#include "installation/LinkInstallFixture.h"
#include "support/RecordingBackend.h"
#include "wizard/FormLinkValidation.h"
#include "wizard/Forms.h"

namespace qen::test {

// The SQL Server answers to the parameters page's connection test on
// "&Siguiente >" (the login's language), then the companies the validation
// page lists when it shows.
inline void AnswerLinkTestAndCompanies(Recording& sql) {
  sql.Answer("", {Variant(std::string("us_english"))});
  sql.Answer("Empresa", {Variant(std::string("DEMO01"))});
}

// One of the validation page's two choices (the company, the ERP's
// version), made there the way its user would.
inline void ChooseOnLinkValidation(const char* name, const char* text) {
  auto* box = FormLinkValidation->findChild<QComboBox*>(name);
  if (!box) {
    box = new QComboBox(FormLinkValidation);
    box->setObjectName(name);
  }
  box->clear();
  box->addItem(text);
  box->setCurrentIndex(0);
}

}  // namespace qen::test
