#include "engine/rsa_key_pool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace pls {

namespace {

// A sealing key and the public half that opens what it seals.
struct sealing_keys {
  rsa_key sealer, opener;
  bool made() {
    if (!sealer.generate(512)) return false;
    opener.set_public_key(sealer.public_key());
    return opener.init_from_pub_key();
  }
};

// Waits (real time: the maker does real work) until `count` keys are ready; false after 10 s.
bool wait_ready(const rsa_key_pool& pool, size_t count) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (pool.ready() < count) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(rsa_key_pool, hands_out_each_key_once_whole_and_of_its_size) {
  rsa_key_pool pool(128, 4);
  EXPECT_EQ(pool.thread_count(), 0u);  // nothing runs before the first take
  std::set<std::string> publics, privates;
  // More than the pool holds: some come ready, some are made by the taker.
  for (int k = 0; k < 12; ++k) {
    std::unique_ptr<rsa_key> key = pool.take();
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(key->bits(), 128);
    publics.insert(key->public_key());
    privates.insert(key->private_key());
    rsa_key peer;
    peer.set_public_key(key->public_key());
    ASSERT_TRUE(peer.init_from_pub_key());
    EXPECT_EQ(key->private_decrypt(peer.public_encrypt("user" + std::to_string(k))), "user" + std::to_string(k));
  }
  EXPECT_EQ(publics.size(), 12u);
  EXPECT_EQ(privates.size(), 12u);
  EXPECT_EQ(pool.thread_count(), 1u);
}

TEST(rsa_key_pool, maker_fills_the_pool_and_refills_it_after_a_take) {
  rsa_key_pool pool(128, 3);
  ASSERT_NE(pool.take(), nullptr);
  ASSERT_TRUE(wait_ready(pool, 3));
  // The maker now waits for a long time: the take that opens the full pool must wake it.
  auto taken = pool.take();
  ASSERT_NE(taken, nullptr);
  EXPECT_LE(pool.ready(), 3u);
  ASSERT_TRUE(wait_ready(pool, 3));
  EXPECT_EQ(pool.ready(), 3u);
  for (int k = 0; k < 3; ++k) EXPECT_NE(pool.take()->public_key(), taken->public_key());
}

TEST(rsa_key_pool, without_a_target_or_after_stop_the_taker_makes_the_key) {
  rsa_key_pool none(128, 0);
  EXPECT_NE(none.take(), nullptr);
  EXPECT_EQ(none.thread_count(), 0u);

  rsa_key_pool stopped(128, 4);
  stopped.stop();
  EXPECT_NE(stopped.take(), nullptr);
  EXPECT_EQ(stopped.thread_count(), 0u);
  EXPECT_EQ(stopped.ready(), 0u);
}

TEST(rsa_key_pool, keys_come_sealed_with_the_sealers_private_key_from_the_maker_and_the_taker) {
  sealing_keys keys;
  ASSERT_TRUE(keys.made());
  rsa_key &sealer = keys.sealer, &opener = keys.opener;
  rsa_key_pool pool(128, 2, &sealer);
  ASSERT_NE(pool.take_sealed().key, nullptr);  // made by the taker: nothing is ready yet
  ASSERT_TRUE(wait_ready(pool, 2));
  // Two from the maker, then one more than it holds.
  for (int k = 0; k < 3; ++k) {
    rsa_key_pool::made_key made = pool.take_sealed();
    ASSERT_NE(made.key, nullptr);
    ASSERT_FALSE(made.sealed.data.empty());
    // The same bytes as sealing on the spot: a client opens them to the key it enciphers with.
    rsa_blob on_the_spot = sealer.private_encrypt(made.key->public_key());
    EXPECT_EQ(made.sealed.data, on_the_spot.data);
    EXPECT_EQ(made.sealed.length, on_the_spot.length);
    EXPECT_EQ(opener.public_decrypt(made.sealed), made.key->public_key());
  }
  // Without a sealer nothing is sealed.
  rsa_key_pool plain(128, 0);
  EXPECT_TRUE(plain.take_sealed().sealed.data.empty());
}

TEST(rsa_key_pool, a_size_that_cannot_be_made_gives_no_key_and_stops_cleanly) {
  rsa_key_pool pool(16, 2);
  EXPECT_EQ(pool.take(), nullptr);
  EXPECT_EQ(pool.ready(), 0u);
  pool.stop();  // does not wait out the maker's retry delay
  EXPECT_EQ(pool.ready(), 0u);
}

// What open_later's jobs gave back, and the thread that ran them.
struct opened_texts {
  std::vector<std::string> texts;
  std::thread::id thread;
};

rsa_key_pool::open_job job_for(std::shared_ptr<const rsa_key> key, std::vector<rsa_blob> blobs,
                               std::promise<opened_texts>& answer) {
  rsa_key_pool::open_job job;
  job.key = std::move(key);
  job.blobs = std::move(blobs);
  job.done = [&answer](std::vector<std::string>&& texts) {
    answer.set_value(opened_texts{std::move(texts), std::this_thread::get_id()});
  };
  return job;
}

TEST(rsa_key_pool, the_maker_deciphers_a_takers_blobs_in_order_and_a_blob_of_no_length_is_empty) {
  rsa_key_pool pool(128, 4);
  std::shared_ptr<const rsa_key> key = pool.take();
  ASSERT_NE(key, nullptr);
  rsa_key peer;
  peer.set_public_key(key->public_key());
  ASSERT_TRUE(peer.init_from_pub_key());
  rsa_blob unread = peer.public_encrypt("unread");
  unread.length = 0;
  // Jobs queued one after the other keep their order; each answers once.
  std::promise<opened_texts> first, second;
  pool.open_later(job_for(key, {peer.public_encrypt("alice"), peer.public_encrypt("FREE"), unread, rsa_blob{}}, first));
  pool.open_later(job_for(key, {peer.public_encrypt(std::string(16, 'c'))}, second));
  auto done = first.get_future();
  ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  opened_texts a = done.get();
  EXPECT_EQ(a.texts, (std::vector<std::string>{"alice", "FREE", "", ""}));
  EXPECT_NE(a.thread, std::this_thread::get_id()) << "on the maker, not the taker";
  auto done2 = second.get_future();
  ASSERT_EQ(done2.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(done2.get().texts, std::vector<std::string>{std::string(16, 'c')});
}

TEST(rsa_key_pool, two_makers_fill_the_pool_hand_out_each_key_once_and_answer_every_job_once) {
  rsa_key_pool pool(128, 8, nullptr, 2);
  std::shared_ptr<const rsa_key> key = pool.take();
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(pool.thread_count(), 2u);
  ASSERT_TRUE(wait_ready(pool, 8));
  std::set<std::string> publics{key->public_key()};
  for (int k = 0; k < 20; ++k) publics.insert(pool.take()->public_key());
  EXPECT_EQ(publics.size(), 21u);
  rsa_key peer;
  peer.set_public_key(key->public_key());
  ASSERT_TRUE(peer.init_from_pub_key());
  std::vector<std::promise<opened_texts>> answers(16);
  for (size_t k = 0; k < answers.size(); ++k)
    pool.open_later(job_for(key, {peer.public_encrypt("user" + std::to_string(k))}, answers[k]));
  for (size_t k = 0; k < answers.size(); ++k) {
    auto done = answers[k].get_future();
    ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready) << k;
    opened_texts got = done.get();
    EXPECT_EQ(got.texts, std::vector<std::string>{"user" + std::to_string(k)});
    EXPECT_NE(got.thread, std::this_thread::get_id());
  }
}

TEST(rsa_key_pool, without_a_maker_a_job_runs_on_the_callers_thread) {
  for (bool stopped : {false, true}) {
    rsa_key_pool pool(128, stopped ? 4 : 0);
    if (stopped) pool.stop();
    std::shared_ptr<const rsa_key> key = pool.take();
    ASSERT_NE(key, nullptr);
    rsa_key peer;
    peer.set_public_key(key->public_key());
    ASSERT_TRUE(peer.init_from_pub_key());
    std::promise<opened_texts> answer;
    pool.open_later(job_for(key, {peer.public_encrypt("bob")}, answer));
    auto done = answer.get_future();
    ASSERT_EQ(done.wait_for(std::chrono::seconds(0)), std::future_status::ready) << stopped;
    opened_texts got = done.get();
    EXPECT_EQ(got.texts, std::vector<std::string>{"bob"});
    EXPECT_EQ(got.thread, std::this_thread::get_id());
    EXPECT_EQ(pool.thread_count(), 0u);
  }
}

// A key make_later handed over, and the thread that handed it.
struct later_key {
  rsa_key_pool::made_key made;
  std::thread::id thread;
};

std::function<void(rsa_key_pool::made_key&&)> keep_in(std::promise<later_key>& answer) {
  return [&answer](rsa_key_pool::made_key&& made) {
    answer.set_value(later_key{std::move(made), std::this_thread::get_id()});
  };
}

TEST(rsa_key_pool, take_ready_makes_nothing_and_make_later_hands_each_asker_a_new_sealed_key) {
  sealing_keys keys;
  ASSERT_TRUE(keys.made());
  rsa_key &sealer = keys.sealer, &opener = keys.opener;
  rsa_key_pool pool(128, 2, &sealer, 2);
  rsa_key_pool::made_key none;
  EXPECT_FALSE(pool.take_ready(none)) << "nothing is ready before the first use";
  EXPECT_EQ(none.key, nullptr);
  // More askers than the pool holds: each gets a key of its own (made for it, or made ready meanwhile).
  std::vector<std::promise<later_key>> answers(6);
  for (auto& answer : answers) pool.make_later(keep_in(answer));
  std::set<std::string> publics;
  for (auto& answer : answers) {
    auto done = answer.get_future();
    ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    later_key got = done.get();
    ASSERT_NE(got.made.key, nullptr);
    EXPECT_EQ(opener.public_decrypt(got.made.sealed), got.made.key->public_key());
    publics.insert(got.made.key->public_key());
  }
  EXPECT_EQ(publics.size(), answers.size());
  // Then the pool fills up again, and a ready key is taken as it is.
  ASSERT_TRUE(wait_ready(pool, 2));
  rsa_key_pool::made_key ready;
  ASSERT_TRUE(pool.take_ready(ready));
  ASSERT_NE(ready.key, nullptr);
  EXPECT_EQ(publics.count(ready.key->public_key()), 0u);
}

TEST(rsa_key_pool, without_a_maker_make_later_makes_the_key_on_the_callers_thread) {
  for (bool stopped : {false, true}) {
    SCOPED_TRACE(stopped ? "stopped" : "no ready target");
    rsa_key_pool pool(128, stopped ? 4 : 0);
    if (stopped) pool.stop();
    rsa_key_pool::made_key none;
    EXPECT_FALSE(pool.take_ready(none));
    std::promise<later_key> answer;
    pool.make_later(keep_in(answer));
    auto done = answer.get_future();
    ASSERT_EQ(done.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    later_key got = done.get();
    EXPECT_NE(got.made.key, nullptr);
    EXPECT_EQ(got.thread, std::this_thread::get_id());
    EXPECT_EQ(pool.thread_count(), 0u);
  }
}

TEST(rsa_key_pool, an_asker_hears_of_a_key_that_cannot_be_made) {
  rsa_key_pool pool(16, 2);
  std::promise<later_key> answer;
  pool.make_later(keep_in(answer));
  auto done = answer.get_future();
  ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(done.get().made.key, nullptr);
  pool.stop();
}

TEST(rsa_key_pool, a_pool_that_starts_small_stays_small_for_takes_one_at_a_time_and_grows_in_a_burst) {
  rsa_key_pool pool(128, 32, nullptr, 2, 2);
  ASSERT_NE(pool.take(), nullptr);  // the first use finds none: that is no sign of a burst
  EXPECT_EQ(pool.thread_count(), 1u);
  // Logins one at a time, each after the pool refilled: it stays at two keys and one maker.
  for (int k = 0; k < 5; ++k) {
    ASSERT_TRUE(wait_ready(pool, 2));
    EXPECT_NE(pool.take(), nullptr);
  }
  ASSERT_TRUE(wait_ready(pool, 2));
  EXPECT_EQ(pool.target(), 2u);
  EXPECT_EQ(pool.thread_count(), 1u);
  EXPECT_EQ(pool.ready(), 2u);
  // A burst outruns it: the pool grows, the second maker starts, and the bigger pool fills meanwhile. The
  // burst lasts until a take finds none ready: a fixed few takes could each find the maker caught up when
  // the taking thread is held off the CPU between them.
  for (int k = 0; k < 10000 && pool.target() < 4; ++k) EXPECT_NE(pool.take(), nullptr);
  EXPECT_GE(pool.target(), 4u);
  EXPECT_EQ(pool.thread_count(), 2u);
  ASSERT_TRUE(wait_ready(pool, pool.target()));
}

// Keys of 16 bits cannot be made: no key is ever ready, so every take after the first use finds none.
TEST(rsa_key_pool, each_take_that_finds_none_ready_doubles_the_target_up_to_the_full_one) {
  for (const char* way : {"take", "take_ready", "take_ready then make_later"}) {
    SCOPED_TRACE(way);
    rsa_key_pool pool(16, 8, nullptr, 2, 2);
    std::vector<std::promise<later_key>> answers(4);
    std::vector<size_t> targets;
    std::vector<size_t> threads;
    for (size_t k = 0; k < answers.size(); ++k) {
      rsa_key_pool::made_key made;
      if (std::string(way) == "take") {
        EXPECT_EQ(pool.take(), nullptr);
      } else if (std::string(way) == "take_ready") {
        EXPECT_FALSE(pool.take_ready(made));
      } else {
        // As a login does: the asker looks first, then asks for the next key made (which is no second
        // sign of a burst).
        EXPECT_FALSE(pool.take_ready(made));
        pool.make_later(keep_in(answers[k]));
      }
      targets.push_back(pool.target());
      threads.push_back(pool.thread_count());
    }
    EXPECT_EQ(targets, (std::vector<size_t>{2, 4, 8, 8}));
    EXPECT_EQ(threads, (std::vector<size_t>{1, 2, 2, 2}));
    if (std::string(way) != "take" && std::string(way) != "take_ready") {
      // Every asker hears of the failure, from whichever maker took its request.
      for (auto& answer : answers) {
        auto done = answer.get_future();
        ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(done.get().made.key, nullptr);
      }
    }
    pool.stop();
  }
}

}  // namespace

}  // namespace pls
