// SecretBox with a key vault: when the key moves from the per-user store to
// the vault, and that no step that fails loses a key or a password. The
// vault here is an in-memory one that can be told to fail in each way a
// desktop keyring can; keyring_test.sh runs the real keyring.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/KeyVault.h"
#include "platform/SecretBox.h"
#include "platform/UserSettingsStore.h"
#include "support/TestSupport.h"

namespace {

using kxtest::TempDir;

struct MemoryVault : kx::KeyVault {
    std::map<std::string, std::string> entries;
    bool unavailable = false;    // no keyring answers
    bool refusesWrites = false;  // the keyring refuses the entry
    bool garbles = false;        // what is read back is not what was written
    int reads = 0;

    kx::VaultRead Read(const std::string& name, std::string& value) override {
        ++reads;
        value.clear();
        if (unavailable) return kx::VaultRead::Unavailable;
        auto it = entries.find(name);
        if (it == entries.end()) return kx::VaultRead::Missing;
        value = garbles ? std::string(64, '0') : it->second;
        return kx::VaultRead::Found;
    }
    kx::Status Write(const std::string& name, std::string_view value) override {
        if (unavailable || refusesWrites) return kx::Status::Error("refused");
        entries[name] = std::string(value);
        return kx::Status::Ok();
    }
};

std::string StoredKey(const kx::UserSettingsStore& store) {
    return store.ReadString(kx::SecretBox::kKeyName);
}

// A password protected the old way: key in the store, no vault.
std::string ProtectWithoutVault(kx::UserSettingsStore& store, const std::string& plain) {
    kx::SecretBox box(store);
    std::string out;
    EXPECT_TRUE(box.Protect(plain, out));
    return out;
}

TEST(KeyVault, KeyInTheStoreMovesOnlyWhenTheVaultProvesItHoldsIt) {
    struct Case {
        const char* what;
        bool unavailable, refusesWrites, garbles;
        bool moves;
    } cases[] = {
        {"a working vault", false, false, false, true},
        {"no vault answers", true, false, false, false},
        {"the vault refuses the entry", false, true, false, false},
        {"the vault gives back something else", false, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        kx::UserSettingsStore store(dir / "store.ini");
        const std::string old = ProtectWithoutVault(store, "hunter2");
        const std::string key = StoredKey(store);
        ASSERT_EQ(key.size(), 64u);

        MemoryVault vault;
        vault.unavailable = c.unavailable;
        vault.refusesWrites = c.refusesWrites;
        vault.garbles = c.garbles;
        kx::SecretBox box(store, &vault);
        std::string back;
        ASSERT_TRUE(box.Reveal(old, back));
        EXPECT_EQ(back, "hunter2");
        if (c.moves) {
            EXPECT_EQ(StoredKey(store), "");
            EXPECT_EQ(vault.entries[box.VaultEntryName()], key);
        } else {
            EXPECT_EQ(StoredKey(store), key);
        }
        // Whatever happened, a new box over the same places still opens it.
        vault.garbles = false;
        kx::SecretBox again(store, &vault);
        ASSERT_TRUE(again.Reveal(old, back));
        EXPECT_EQ(back, "hunter2");
    }
}

TEST(KeyVault, AFreshKeyGoesToTheVaultAndIsAskedForOnce) {
    TempDir dir;
    kx::UserSettingsStore store(dir / "store.ini");
    MemoryVault vault;
    kx::SecretBox box(store, &vault);
    std::string a, b, back;
    ASSERT_TRUE(box.Protect("one", a));
    ASSERT_TRUE(box.Protect("two", b));
    EXPECT_EQ(StoredKey(store), "");
    EXPECT_EQ(vault.entries.at(box.VaultEntryName()).size(), 64u);
    const int reads = vault.reads;
    ASSERT_TRUE(box.Reveal(b, back));
    EXPECT_EQ(back, "two");
    EXPECT_EQ(vault.reads, reads);  // kept once the vault gave it

    // Without the vault the moved key is out of reach: an error, not a password.
    kx::SecretBox bare(store);
    EXPECT_FALSE(bare.Reveal(a, back));
    EXPECT_EQ(back, "");
}

TEST(KeyVault, KeysInBothPlacesOpenWhatEachProtected) {
    TempDir dir;
    kx::UserSettingsStore store(dir / "store.ini");
    MemoryVault vault;
    std::string inVault;
    {
        kx::SecretBox box(store, &vault);
        ASSERT_TRUE(box.Protect("from the vault", inVault));
    }
    // The vault could not be reached once: a key of its own went to the store.
    std::string inStore;
    {
        vault.unavailable = true;
        kx::SecretBox box(store, &vault);
        ASSERT_TRUE(box.Protect("from the store", inStore));
        vault.unavailable = false;
    }
    const std::string storeKey = StoredKey(store);
    ASSERT_EQ(storeKey.size(), 64u);
    ASSERT_NE(storeKey, vault.entries.at(kx::SecretBox(store).VaultEntryName()));

    kx::SecretBox box(store, &vault);
    std::string back;
    ASSERT_TRUE(box.Reveal(inVault, back));
    EXPECT_EQ(back, "from the vault");
    ASSERT_TRUE(box.Reveal(inStore, back));
    EXPECT_EQ(back, "from the store");
    EXPECT_EQ(StoredKey(store), storeKey);  // still needed: it stays
}

TEST(KeyVault, AMoveThatStoppedBeforeClearingTheStoreIsFinished) {
    TempDir dir;
    kx::UserSettingsStore store(dir / "store.ini");
    const std::string old = ProtectWithoutVault(store, "hunter2");
    MemoryVault vault;
    kx::SecretBox box(store, &vault);
    vault.entries[box.VaultEntryName()] = StoredKey(store);
    std::string back;
    ASSERT_TRUE(box.Reveal(old, back));
    EXPECT_EQ(back, "hunter2");
    EXPECT_EQ(StoredKey(store), "");
}

TEST(KeyVault, AKeyInAVaultOutOfReachIsNamedAsTheCause) {
    TempDir dir;
    kx::UserSettingsStore store(dir / "store.ini");
    MemoryVault vault;
    std::string sealed;
    {
        kx::SecretBox box(store, &vault);
        ASSERT_TRUE(box.Protect("hunter2", sealed));
    }
    vault.unavailable = true;
    kx::SecretBox box(store, &vault);
    std::string back;
    EXPECT_FALSE(box.Reveal(sealed, back));
    EXPECT_TRUE(box.KeyOutOfReach());
    EXPECT_EQ(kx::UnreadableNotice("The stored proxy password", "enter it again"),
              std::string("The stored proxy password cannot be read: ") + kx::kKeyringOutOfReach + ".");
    std::vector<std::string> keys;
    EXPECT_EQ(box.AllKeys(keys).message,
              std::string("The password key cannot be read: ") + kx::kKeyringOutOfReach + ".");

    // A store that never had a key is no keyring's fault.
    kx::UserSettingsStore empty(dir / "empty.ini");
    kx::SecretBox none(empty, &vault);
    EXPECT_FALSE(none.KeyOutOfReach());
}

TEST(KeyVault, AnImportedKeyGoesWhereAFreshKeyWould) {
    TempDir dir;
    kx::UserSettingsStore from(dir / "from.ini");
    const std::string sealed = ProtectWithoutVault(from, "hunter2");
    std::vector<std::string> keys;
    ASSERT_TRUE(kx::SecretBox(from).AllKeys(keys));

    kx::UserSettingsStore store(dir / "store.ini");
    MemoryVault vault;
    kx::SecretBox box(store, &vault);
    std::size_t added = 0;
    bool becameKey = false;
    ASSERT_TRUE(box.ImportKeys(keys, added, becameKey));
    EXPECT_EQ(added, 1u);
    EXPECT_TRUE(becameKey);
    EXPECT_EQ(StoredKey(store), "");
    EXPECT_EQ(vault.entries.at(box.VaultEntryName()), StoredKey(from));
    kx::SecretBox again(store, &vault);
    std::string back;
    ASSERT_TRUE(again.Reveal(sealed, back));
    EXPECT_EQ(back, "hunter2");
}

TEST(KeyVault, EachStoreHasItsOwnEntry) {
    TempDir dir;
    kx::UserSettingsStore one(dir / "one.ini"), two(dir / "two.ini");
    EXPECT_NE(kx::SecretBox(one).VaultEntryName(), kx::SecretBox(two).VaultEntryName());
    EXPECT_EQ(kx::SecretBox(one).VaultEntryName(), "SecretKey:" + dir / "one.ini");
}

}  // namespace
