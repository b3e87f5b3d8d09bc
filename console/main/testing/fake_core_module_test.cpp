/*
 * Tests the fake core along two paths. The fixture's query and request helpers call the core
 * directly, so neither the bus nor the marking module sees those messages. Only notify and
 * module_message travel over the bus, where the marking module stands first and the core second.
 * Answers are read from the bag that comes back, and the core's logs show what was sent before
 * answering.
 */
#include "console/main/testing/fake_core_module.h"

#include <gtest/gtest.h>

#include "console/shell/bus_codes.h"
#include "console/shell/engine_fake_testutil.h"
#include "console/shell/notification_codes.h"
#include "console/shell/request_codes.h"

namespace pls::testing {
namespace {

// A bus of two modules: one that adds a key to every notification before the fake core hears it, the way
// the main window does, then the fake core.
class two_module_bus : public fake_engine {
 public:
  int SendMessage(int message, int code, CParamBag* bag) override {
    // The base call comes first so that messages() has the entry before a module reacts. The
    // modules then get the same bag in vector order, so a later one sees what an earlier one
    // wrote; their return values are dropped.
    fake_engine::SendMessage(message, code, bag);
    for (IGUIModule* m : modules) m->HandleMessage(message, code, bag);
    return 0;
  }
  std::vector<IGUIModule*> modules;
};

class marking_module : public IGUIModule {
 public:
  int HandleMessage(int message, int code, CParamBag* bag) override {
    // Key 255 with the value 7 is the mark the last test looks for. Requests and queries pass
    // unmarked, but heard notes every message, even one without a bag.
    if (bag && (message == bus_module_message || message == bus_notification)) bag->Set(CParamValue(255, uint8_t{7}));
    heard.push_back({message, code});
    return 0;
  }
  std::vector<std::pair<int, int>> heard;
};

struct fake_core_fixture : ::testing::Test {
  // The order matters: the marking module must come before the core. The bus holds plain pointers
  // to fixture members, which live as long as the test.
  fake_core_fixture() { bus.modules = {&first, &core}; }
  // Takes the bag by value and returns it as answered, so the caller's values stay as they were.
  CParamBag query(int code, CParamBag bag = CParamBag()) {
    core.HandleMessage(bus_query, code, &bag);
    return bag;
  }
  CParamBag request(int code, CParamBag bag) {
    core.HandleMessage(bus_core_request, code, &bag);
    return bag;
  }

  two_module_bus bus;
  marking_module first;
  fake_core_module core{&bus};
};

CParamBag bag_of(std::initializer_list<CParamValue> values) {
  CParamBag bag;
  for (const CParamValue& v : values) bag.Set(v);
  return bag;
}

TEST_F(fake_core_fixture, records_each_request_as_sent_and_answers_from_its_script) {
  core.answer(REQ_OPEN_SESSION, bag_of({CParamValue(255, uint32_t{3}), CParamValue(1, int32_t{99})}));
  // A function script sees the sent values: key 1 holds 41, so key 9 becomes 42.
  core.answer(REQ_GET_SERVER_STATE, [](CParamBag& bag) { bag.Set(CParamValue(9, bag.Get(1).GetInt() + 1)); });

  const CParamBag opened = request(REQ_OPEN_SESSION, bag_of({CParamValue(1, int32_t{5}), CParamValue(2, L"a")}));
  const CParamBag state = request(REQ_GET_SERVER_STATE, bag_of({CParamValue(1, int32_t{41})}));
  const CParamBag unscripted = request(REQ_REMOVE_ROOM, bag_of({CParamValue(3, L"room")}));

  // The script's keys replace the caller's; the others stay.
  EXPECT_EQ(opened.Get(1).GetInt(), 99);
  EXPECT_EQ(opened.Get(2).GetWString(), L"a");
  EXPECT_EQ(opened.Get(255).GetUInt(), 3u);
  EXPECT_EQ(state.Get(9).GetInt(), 42);
  EXPECT_EQ(unscripted, bag_of({CParamValue(3, L"room")}));

  // The unscripted request counts too, since logging does not depend on a script.
  ASSERT_EQ(core.requests().size(), 3u);
  EXPECT_EQ(core.requests()[0].code, REQ_OPEN_SESSION);
  // The record is the bag before the answer.
  EXPECT_EQ(core.requests()[0].bag.Get(1).GetInt(), 5);
  // Length 0 means the key is absent; 255 came only from the script, so the logged copy must lack
  // it.
  EXPECT_EQ(core.requests()[0].bag.Get(255).GetLength(), 0u);
  ASSERT_EQ(core.requests_of(REQ_REMOVE_ROOM).size(), 1u);
  EXPECT_EQ(core.requests_of(REQ_REMOVE_ROOM)[0].bag.Get(3).GetWString(), L"room");
  EXPECT_TRUE(core.requests_of(REQ_SIGN_ON_ROOM).empty());
}

TEST_F(fake_core_fixture, a_later_script_replaces_the_earlier_one) {
  // The two scripts are of different kinds, a bag and then a function, so the replacement must
  // also switch the kind held. If the first survived, key 255 would read 1.
  core.answer(REQ_ADD_ROOM, bag_of({CParamValue(255, uint32_t{1})}));
  core.answer(REQ_ADD_ROOM, [](CParamBag& bag) { bag.Set(CParamValue(255, uint32_t{2})); });
  EXPECT_EQ(request(REQ_ADD_ROOM, CParamBag()).Get(255).GetUInt(), 2u);
}

TEST_F(fake_core_fixture, window_geometry_reads_nothing_until_stored_then_what_was_stored) {
  EXPECT_EQ(query(QUERY_WINDOW_GEOMETRY).GetCount(), 0u);

  // Storing goes through the same query path the window uses. The negative top, -20, checks that
  // the sign survives the round trip.
  query(QUERY_SET_WINDOW_GEOMETRY,
        bag_of({CParamValue(1, int32_t{10}), CParamValue(2, int32_t{-20}), CParamValue(3, int32_t{900}),
                CParamValue(4, int32_t{500}), CParamValue(5, int32_t{300})}));
  const CParamBag read = query(QUERY_WINDOW_GEOMETRY);
  EXPECT_EQ(read.Get(1).GetInt(), 10);
  EXPECT_EQ(read.Get(2).GetInt(), -20);
  EXPECT_EQ(read.Get(3).GetInt(), 900);
  EXPECT_EQ(read.Get(4).GetInt(), 500);
  EXPECT_EQ(read.Get(5).GetInt(), 300);
  EXPECT_EQ(core.stored_geometry(), (fake_core_module::geometry{10, -20, 900, 500, 300}));

  // A geometry of all zeros is still a stored one. Key 3 must then be present with the 4 bytes of
  // an int32_t, whereas with nothing stored its length would be 0.
  core.set_geometry(fake_core_module::geometry{0, 0, 0, 0, 0});
  EXPECT_EQ(query(QUERY_WINDOW_GEOMETRY).Get(3).GetLength(), 4u);
}

TEST_F(fake_core_fixture, banner_and_popup_settings) {
  // A banner that is not hidden is answered by leaving key 1 out, not by a zero, hence the count
  // of 0.
  EXPECT_EQ(query(QUERY_HIDE_BANNER).GetCount(), 0u);
  query(QUERY_SET_HIDE_BANNER, bag_of({CParamValue(1, int32_t{1})}));
  EXPECT_TRUE(core.banner_hidden());
  EXPECT_EQ(query(QUERY_HIDE_BANNER).Get(1).GetInt(), 1);

  // Stored under the pair of kind and room name; the checks below change one half of the pair at a
  // time and expect the default.
  core.set_popup_enabled(4, L"quiet", false);
  const auto popup = [&](uint8_t kind, const wchar_t* room) {
    return query(QUERY_POPUP_NOTIFICATION, bag_of({CParamValue(1, kind), CParamValue(2, room)})).Get(3);
  };
  EXPECT_EQ(popup(4, L"quiet").GetLength(), 0u);
  EXPECT_EQ(popup(4, L"loud").GetByte(), 1);
  EXPECT_EQ(popup(2, L"quiet").GetByte(), 1);  // another kind is another room
  // The default is read at each query, so the change applies at once to "loud", which has no entry
  // of its own.
  core.popups_default = false;
  EXPECT_EQ(popup(4, L"loud").GetLength(), 0u);
}

TEST_F(fake_core_fixture, scripted_queries_and_queries_left_to_others) {
  // This code has no built-in answer, so the -1 can only come from the script.
  core.answer_query(QUERY_ROOM_INFO, bag_of({CParamValue(1, int32_t{-1})}));
  EXPECT_EQ(query(QUERY_ROOM_INFO).Get(1).GetInt(), -1);
  // The main window's own queries are not the core's to answer.
  EXPECT_EQ(query(QUERY_MAIN_WINDOW).GetCount(), 0u);
  // Logged although nothing answered it, and kept apart from the requests.
  EXPECT_EQ(core.queries_of(QUERY_MAIN_WINDOW).size(), 1u);
  EXPECT_TRUE(core.requests().empty());
}

TEST_F(fake_core_fixture, a_script_of_a_settings_query_replaces_its_built_in_answer_until_forgotten) {
  core.set_banner_hidden(true);
  // The built-in answer would be 1, so 7 shows that the script was used.
  core.answer_query(QUERY_HIDE_BANNER, bag_of({CParamValue(1, int32_t{7})}));
  EXPECT_EQ(query(QUERY_HIDE_BANNER).Get(1).GetInt(), 7);
  // An empty bag is still a script: it fills in nothing, yet keeps the 0 sent next from being
  // stored.
  core.answer_query(QUERY_SET_HIDE_BANNER, CParamBag());
  query(QUERY_SET_HIDE_BANNER, bag_of({CParamValue(1, int32_t{0})}));
  EXPECT_TRUE(core.banner_hidden());  // the script answered; nothing stored
  // Forgetting drops only the script; the banner setting kept underneath is still true, so the
  // built-in 1 returns.
  core.forget_query(QUERY_HIDE_BANNER);
  EXPECT_EQ(query(QUERY_HIDE_BANNER).Get(1).GetInt(), 1);
  EXPECT_FALSE(core.heard_nothing());
  core.clear();
  EXPECT_TRUE(core.heard_nothing());
}

TEST_F(fake_core_fixture, injected_messages_reach_every_module_in_order_and_come_back_as_they_left) {
  const CParamBag after = core.notify(3136, bag_of({CParamValue(1, int32_t{4})}));
  EXPECT_EQ(after.GetCode(), 3136);
  EXPECT_EQ(after.Get(1).GetInt(), 4);
  EXPECT_EQ(after.Get(255).GetByte(), 7);  // added by the module before the core
  // Even an empty bag reaches the modules as a real one, so the mark can be added to it.
  const CParamBag message = core.module_message(MSG_SAVED_SESSIONS, CParamBag());
  EXPECT_EQ(message.Get(255).GetByte(), 7);

  // Exactly two, one for each call above, in the order they were made.
  ASSERT_EQ(bus.messages().size(), 2u);
  EXPECT_EQ(bus.messages()[0].message, bus_notification);
  EXPECT_EQ(bus.messages()[0].code, NTF_SESSION_LOGGED_IN);
  EXPECT_EQ(bus.messages()[1].message, bus_module_message);
  EXPECT_EQ(bus.messages()[1].code, MSG_SAVED_SESSIONS);
  EXPECT_EQ(first.heard, (std::vector<std::pair<int, int>>{{bus_notification, NTF_SESSION_LOGGED_IN},
                                                           {bus_module_message, MSG_SAVED_SESSIONS}}));
  // Neither is a request of the core's.
  EXPECT_TRUE(core.requests().empty());
}

}  // namespace
}  // namespace pls::testing
