// The proxy pattern through a recording connection: what each method sets and
// reads, by ordinal and accessor, and how commands are made, reused and freed.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "core/Exception.h"
#include "proxies/LocalMethodsClient.h"
#include "proxies/ServerMethodsClient.h"
#include "tests/proxies/RecordingConnection.h"

namespace qen {
namespace {

using testing::RecordingConnection;

// The exact message a proxy constructor must give for a null connection.
const std::string NilConnectionMessage = "Connection cannot be nil.  Make sure the connection has been opened.";

// Checks both catalogues: their sizes (139 and 328), numbering from 1 without gaps, unique names,
// and how many methods take an RID OleVariant as their first parameter (120 and 312).
TEST(ProxyCatalog, SizesNumberingAndCallerRecord) {
  struct Case {
    const char* Class;
    std::vector<RemoteMethodEntry> Entries;
    size_t Methods;
    size_t WithRID;
  };
  const auto& central = TQENServerMethodsClient::Catalog();
  const auto& store = TQENLocalServerMethodsClient::Catalog();
  // Each catalogue's array is copied into a vector so that both cases share one type despite their
  // different sizes.
  const std::vector<Case> cases = {
      {"central", {central.begin(), central.end()}, 139, 120},
      {"store", {store.begin(), store.end()}, 328, 312},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Class);
    EXPECT_EQ(c.Entries.size(), c.Methods);
    size_t withRID = 0;
    std::set<std::string> names;
    for (size_t i = 0; i < c.Entries.size(); ++i) {
      EXPECT_EQ(c.Entries[i].Number, static_cast<int>(i + 1));
      EXPECT_TRUE(names.insert(c.Entries[i].Name).second) << c.Entries[i].Name;
      // A method counts as taking the caller record only when its parameter text begins with
      // exactly "RID: OleVariant".
      if (std::string(c.Entries[i].Parameters).starts_with("RID: OleVariant")) ++withRID;
      // Every row parses as a signature.
      EXPECT_NO_THROW(ParseSignature(c.Entries[i].Parameters, c.Entries[i].Result)) << c.Entries[i].Name;
    }
    EXPECT_EQ(withRID, c.WithRID);
  }
}

// Every constructor form, with or without its second argument, must refuse a null connection with
// the same EInvalidOperation message.
TEST(ProxyConstruction, AbsentConnectionIsRefusedWithThePlatformMessage) {
  const std::vector<std::function<void()>> makers = {
      [] { TQENServerMethodsClient p(nullptr); },
      [] { TQENServerMethodsClient p(nullptr, false); },
      [] { TQENLocalServerMethodsClient p(nullptr); },
      [] { TQENLocalServerMethodsClient p(nullptr, true); },
  };
  for (const auto& make : makers) {
    try {
      make();
      // ADD_FAILURE rather than FAIL, so that one maker that does not throw still lets the loop
      // try the others.
      ADD_FAILURE() << "no error";
    } catch (const EInvalidOperation& e) {
      EXPECT_EQ(e.Message(), NilConnectionMessage);
    }
  }
}

// Commands are created lazily on a method's first call, kept for later calls of that method, and
// destroyed with the proxy.
TEST(ProxyCommands, MadeAtFirstCallReusedAndFreedWithTheProxy) {
  RecordingConnection connection;
  {
    TQENServerMethodsClient proxy(&connection);
    EXPECT_TRUE(connection.R.Events.empty()) << "construction must not touch the connection";
  }
  // An unused proxy logs no "free", since it never created a command.
  EXPECT_TRUE(connection.R.Events.empty()) << "an unused proxy frees no command";

  {
    TQENServerMethodsClient proxy(&connection);
    // Two calls to GL_GetVersionBin and one to GL_GetDateTimeAsDouble produce two creates and two
    // prepares: one command per distinct method, reused on its second call.
    proxy.GL_GetVersionBin();
    proxy.GL_GetVersionBin();
    proxy.GL_GetDateTimeAsDouble();
    int creates = 0, prepares = 0;
    for (const auto& e : connection.R.Events) {
      creates += e == "create";
      prepares += e == "prepare";
    }
    EXPECT_EQ(creates, 2);
    EXPECT_EQ(prepares, 2);
    // Both commands are still alive while the proxy exists.
    EXPECT_EQ(connection.R.LiveCommands, 2);
  }
  EXPECT_EQ(connection.R.LiveCommands, 0);
  // The connection is not the proxy's: it serves the next proxy.
  TQENServerMethodsClient next(&connection);
  // With no scripted reply, GetWideString returns its fallback "text", which shows the next proxy
  // really used the connection.
  EXPECT_EQ(next.GL_GetVersionBin(), "text");
}

// A failed preparation destroys the new command, and the next call builds and prepares a fresh
// one.
TEST(ProxyCommands, FailedPreparationIsNotKeptAndIsTriedAgain) {
  RecordingConnection connection;
  TQENServerMethodsClient proxy(&connection);
  connection.R.FailPrepares = 1;
  EXPECT_THROW(proxy.GL_GetVersionBin(), Exception);
  // No command survives the failure.
  EXPECT_EQ(connection.R.LiveCommands, 0);
  // Clearing the log leaves only the retry's events in the trace.
  connection.R.Events.clear();
  EXPECT_EQ(proxy.GL_GetVersionBin(), "text");
  // The retry goes through the full sequence: creation, command type, text, preparation,
  // execution, then the result read at ordinal 0. No "free" appears because the proxy is still
  // alive.
  EXPECT_EQ(connection.R.Trace(),
            "create | type DataSnap.ServerMethod | text TQENServerMethods.GL_GetVersionBin | prepare | execute | "
            "0 GetWideString");
}

// One method call, named by its command text, checked against the events logged after its
// preparation.
struct TraceCase {
  const char* Text;  // the command text
  std::function<void(TQENServerMethodsClient&, TQENLocalServerMethodsClient&)> Call;
  const char* Steps;  // what happens after preparation
};

// Each case runs on a fresh connection. The four setup events are checked and removed, and what
// remains must match Steps: inputs set by ordinal before "execute", then outs and the result read
// after it, each with the accessor for its type.
TEST(ProxyMethods, ValuesGoAndComeBackByOrdinalWithTheirTypesAccessor) {
  const Variant rid("rid");
  // 1 << 33 is 8589934592, which does not fit in 32 bits, so the UpdateSincroID case shows that
  // Int64 parameters use SetInt64.
  const std::vector<TraceCase> cases = {
      {"TQENServerMethods.GL_GetFileChunk",
       [](auto& c, auto&) { c.GL_GetFileChunk("packets\\7\\a.zip", 10485760, 10485761, true); },
       "0 SetWideString=packets\\7\\a.zip | 1 SetInt64=10485760 | 2 SetInt64=10485761 | 3 SetBoolean=true | execute | "
       "4 AsVariant"},
      {"TQENServerMethods.ERP_Intelisis_UpdateSincroID",
       [&](auto& c, auto&) { c.ERP_Intelisis_UpdateSincroID(rid, int64_t(1) << 33, "p"); },
       "0 SetAsVariant=rid | 1 SetInt64=8589934592 | 2 SetWideString=p | execute"},
      {"TQENServerMethods.GL_ConfirmAsynchronousRequest",
       [](auto& c, auto&) {
         std::string table;
         Variant d1, d2;
         // One input at ordinal 0; the out string and the two out Variants are read after
         // execution at ordinals 1 to 3.
         c.GL_ConfirmAsynchronousRequest("u", table, d1, d2);
       },
       "0 SetWideString=u | execute | 1 GetWideString | 2 AsVariant | 3 AsVariant"},
      {"TQENServerMethods.GL_GetPrefixSubfix",
       [](auto& c, auto&) {
         std::string prefix, sufix;
         // No inputs at all: execution comes first, then two string outs.
         c.GL_GetPrefixSubfix(prefix, sufix);
       },
       "execute | 0 GetWideString | 1 GetWideString"},
      {"TQENServerMethods.POS_SaveVirtualWallet",
       [&](auto& c, auto&) {
         int32_t id = 0;
         // The out integer is at ordinal 2 and the string result at ordinal 3, so the result
         // follows the outs.
         c.POS_SaveVirtualWallet(rid, Variant("w"), id);
       },
       "0 SetAsVariant=rid | 1 SetAsVariant=w | execute | 2 GetInt32 | 3 GetWideString"},
      {"TQENServerMethods.ERP_Intelisis_GetCards",
       [&](auto& c, auto&) {
         Variant data;
         // Ordinal 1 is an out and is not set; the input at ordinal 2 is set, and ordinal 1 is
         // read after execution.
         c.ERP_Intelisis_GetCards(rid, data, 3);
       },
       "0 SetAsVariant=rid | 2 SetInt32=3 | execute | 1 AsVariant"},
      {"TQENServerMethods.POS_RegisterStore", [](auto& c, auto&) { c.POS_RegisterStore(7, "{GUID}"); },
       "0 SetInt32=7 | 1 SetWideString={GUID} | execute"},
      {"TQENServerMethods.GL_GetDateTime", [](auto& c, auto&) { c.GL_GetDateTime(); }, "execute | 0 AsDateTime"},
      {"TQENLocalServerMethods.GL_GetServerDateTime", [](auto&, auto& s) { s.GL_GetServerDateTime(); },
       "execute | 0 AsDateTime"},
      {"TQENLocalServerMethods.GL_GetServerDateTimeAsDouble", [](auto&, auto& s) { s.GL_GetServerDateTimeAsDouble(); },
       "execute | 0 GetDouble"},
      {"TQENLocalServerMethods.GL_GetRemoteServerPort", [](auto&, auto& s) { s.GL_GetRemoteServerPort(); },
       "execute | 0 GetInt32"},
      {"TQENLocalServerMethods.GL_OpenQuery", [&](auto&, auto& s) { s.GL_OpenQuery(rid, "SELECT 1", false); },
       "0 SetAsVariant=rid | 1 SetWideString=SELECT 1 | 2 SetBoolean=false | execute | 3 AsVariant"},
      {"TQENLocalServerMethods.GL_GetConfigurationOptionDefinitionsex",
       [&](auto&, auto& s) { s.GL_GetConfigurationOptionDefinitionsex(rid, "f", 1, 2, "w"); },
       "0 SetAsVariant=rid | 1 SetWideString=f | 2 SetInt32=1 | 3 SetInt32=2 | 4 SetWideString=w | execute | 5 AsVariant"},
      {"TQENLocalServerMethods.ZELK_DeleteCFDiDelivery", [](auto&, auto& s) { s.ZELK_DeleteCFDiDelivery("u"); },
       "0 SetWideString=u | execute"},
      {"TQENLocalServerMethods.POS_GetCFDiPacketSchema", [](auto&, auto& s) { s.POS_GetCFDiPacketSchema(); },
       "execute | 0 AsVariant"},
      {"TQENLocalServerMethods.POS_GetSaleDocumentsToRinkDispath",
       [&](auto&, auto& s) { s.POS_GetSaleDocumentsToRinkDispath(rid, "f"); },
       "0 SetAsVariant=rid | 1 SetWideString=f | execute | 2 AsVariant"},
      {"TQENLocalServerMethods.POS_GetSaleDocumentsToCFDi",
       [&](auto&, auto& s) {
         Variant a, b, c, d;
         // Three inputs are set at ordinals 0 to 2, then the four out Variants are read at
         // ordinals 3 to 6.
         s.POS_GetSaleDocumentsToCFDi(rid, "r", true, a, b, c, d);
       },
       "0 SetAsVariant=rid | 1 SetWideString=r | 2 SetBoolean=true | execute | 3 AsVariant | 4 AsVariant | "
       "5 AsVariant | 6 AsVariant"},
      {"TQENLocalServerMethods.POS_GetItemsByStadistics",
       [&](auto&, auto& s) { s.POS_GetItemsByStadistics(rid, 1, 45000.5, 2); },
       "0 SetAsVariant=rid | 1 SetInt32=1 | 2 SetDouble=45000.500000 | 3 SetInt32=2 | execute | 4 AsVariant"},
      {"TQENLocalServerMethods.POS_PuntosNetSendTicket",
       [&](auto&, auto& s) { s.POS_PuntosNetSendTicket(rid, "a", "b", "c", "d", 5, "{}"); },
       "0 SetAsVariant=rid | 1 SetWideString=a | 2 SetWideString=b | 3 SetWideString=c | 4 SetWideString=d | "
       "5 SetInt32=5 | 6 SetWideString={} | execute | 7 AsVariant"},
      {"TQENLocalServerMethods.POS_PuntosNetRedemptionRequest",
       [&](auto&, auto& s) { s.POS_PuntosNetRedemptionRequest(rid, "a", 100); },
       "0 SetAsVariant=rid | 1 SetWideString=a | 2 SetInt32=100 | execute | 3 AsVariant"},
      {"TQENLocalServerMethods.POS_CancelLayawayDocument",
       [&](auto&, auto& s) { s.POS_CancelLayawayDocument(rid, "l", "r", 12.5); },
       "0 SetAsVariant=rid | 1 SetWideString=l | 2 SetWideString=r | 3 SetDouble=12.500000 | execute"},
      {"TQENLocalServerMethods.POS_RetriveCFDiXMLParseRecord",
       [&](auto&, auto& s) {
         Variant a, b, c, d;
         // Two inputs are set, then the four out Variants are read at ordinals 2 to 5.
         s.POS_RetriveCFDiXMLParseRecord(rid, "u", a, b, c, d);
       },
       "0 SetAsVariant=rid | 1 SetWideString=u | execute | 2 AsVariant | 3 AsVariant | 4 AsVariant | 5 AsVariant"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    RecordingConnection connection;
    TQENServerMethodsClient central(&connection);
    TQENLocalServerMethodsClient store(&connection);
    c.Call(central, store);
    auto& events = connection.R.Events;
    // Asserted first, so the indexing below never runs past the log's end.
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events[0], "create");
    EXPECT_EQ(events[1], "type DataSnap.ServerMethod");
    EXPECT_EQ(events[2], std::string("text ") + c.Text);
    EXPECT_EQ(events[3], "prepare");
    events.erase(events.begin(), events.begin() + 4);
    EXPECT_EQ(connection.R.Trace(), c.Steps);
  }
}

// A var parameter is sent with its current value and read back at the same ordinal; the scripted
// reply for ordinal 1 replaces the caller's value.
TEST(ProxyMethods, VarPacketIsSentAndReplacedByTheValueReadBack) {
  RecordingConnection connection;
  TQENLocalServerMethodsClient proxy(&connection);
  connection.R.Replies[1] = Variant("server copy");
  Variant detail("mine");
  proxy.POS_SaveVirtualInventoryOnHandDetail(Variant("rid"), detail);
  auto& events = connection.R.Events;
  // The first four events (create, type, text, prepare) are dropped so the trace starts at the
  // first value set.
  events.erase(events.begin(), events.begin() + 4);
  EXPECT_EQ(connection.R.Trace(), "0 SetAsVariant=rid | 1 SetAsVariant=mine | execute | 1 AsVariant");
  EXPECT_EQ(detail.ToString(), "server copy");
}

// When execution throws, out strings are left empty and out Variants empty, but an out integer
// keeps its earlier value (99 here).
TEST(ProxyMethods, FailedCallLeavesOutTextsAndVariantsEmptyAndOutIntegersAlone) {
  RecordingConnection connection;
  TQENServerMethodsClient proxy(&connection);
  connection.R.FailExecute = true;

  std::string table = "old";
  Variant d1("old"), d2("old");
  EXPECT_THROW(proxy.GL_ConfirmAsynchronousRequest("u", table, d1, d2), Exception);
  EXPECT_EQ(table, "");
  EXPECT_TRUE(d1.IsEmpty());
  EXPECT_TRUE(d2.IsEmpty());

  int32_t walletID = 99;
  EXPECT_THROW(proxy.POS_SaveVirtualWallet(Variant("rid"), Variant("w"), walletID), Exception);
  EXPECT_EQ(walletID, 99);
}

}  // namespace
}  // namespace qen
