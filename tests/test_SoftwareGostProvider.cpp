#include "provider/SoftwareGostProvider.h"

#include "FakeProviders.h"
#include "TestSupport.h"
#include "base/Errors.h"
#include "base/FileUtil.h"
#include "base/FolderLock.h"
#include "provider/ContainerPassword.h"
#include "provider/ContainerStore.h"

#include <gtest/gtest.h>

#include <filesystem>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#endif
#endif
#include <future>
#include <openssl/pem.h>
#include <set>
#include <sys/stat.h>

namespace cq::provider {
namespace {

namespace fs = std::filesystem;

mode_t ModeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

/// The action fails with the provider code in its system form, the message holding `detail`.
void ExpectCode(const std::function<void()>& action, uint32_t expected,
                const std::string& detail = {}) {
    try {
        action();
        ADD_FAILURE() << "no error, expected code " << std::hex << expected;
    } catch (const EOSError& error) {
        EXPECT_TRUE(HasCode(error, expected)) << error.what();
        EXPECT_NE(std::string(error.what()).find(ProviderErrorText(expected)), std::string::npos);
        EXPECT_NE(std::string(error.what()).find(detail), std::string::npos) << error.what();
    }
}

/// The PEM text with `from` replaced by `to` inside its DER.
std::string PatchPem(const std::string& pem, const std::string& from, const std::string& to) {
    BIO* input = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* data = nullptr;
    long length = 0;
    EXPECT_EQ(PEM_read_bio(input, &name, &header, &data, &length), 1);
    std::string der(reinterpret_cast<char*>(data), static_cast<size_t>(length));
    const size_t at = der.find(from);
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos)
        der.replace(at, from.size(), to);
    BIO* output = BIO_new(BIO_s_mem());
    PEM_write_bio(output, name, header, reinterpret_cast<const unsigned char*>(der.data()),
                  static_cast<long>(der.size()));
    char* text = nullptr;
    const long textLength = BIO_get_mem_data(output, &text);
    std::string patched(text, static_cast<size_t>(textLength));
    BIO_free(output);
    BIO_free(input);
    OPENSSL_free(name);
    OPENSSL_free(header);
    OPENSSL_free(data);
    return patched;
}

class SoftwareGostProviderTest : public ::testing::Test {
protected:
    std::string folder() const { return dir.path() + "data/CertQuorix/containers/"; }
    std::string path(const std::string& name) const { return ContainerPath(folder(), name); }
    CryptoProvider& provider() { return *software; }
    /// A container with a key; its public key information.
    std::string MakeContainer(const std::string& name) {
        ContextOwner context(provider().acquireNewKeySet(name));
        context->generateExchangeKey();
        return context->exportPublicKeyInfo();
    }

    test::TempDir dir;
    std::shared_ptr<CryptoProvider> software = MakeSoftwareGostProvider(kGostEngineId, folder());
};

TEST_F(SoftwareGostProviderTest, NameTypeAndAlgorithms) {
    ASSERT_NE(software, nullptr);
    EXPECT_EQ(provider().name(), kSoftwareGostProviderName);
    EXPECT_EQ(provider().type(), 80u);
    ContextOwner context(provider().acquireVerifyContext());
    const std::vector<uint32_t> algorithms = context->algorithms();
    EXPECT_NE(std::find(algorithms.begin(), algorithms.end(), 0x8021u), algorithms.end());
}

TEST_F(SoftwareGostProviderTest, NewContainerIsWrittenWholeWithPrivateModes) {
    ContextOwner context(provider().acquireNewKeySet("QUORIX_R1"));
    EXPECT_FALSE(fs::exists(folder())) << "nothing is written before the key exists";
    EXPECT_FALSE(context->hasExchangeKey());
    context->generateExchangeKey();
    EXPECT_TRUE(context->hasExchangeKey());
    EXPECT_EQ(ModeOf(path("QUORIX_R1")), 0600u);
    EXPECT_EQ(ModeOf(folder()), 0700u);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder()))
        names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"QUORIX_R1.key"}) << "no temporary file stays";
    ExpectCode([&] { context->generateExchangeKey(); }, code::kExists);
}

TEST_F(SoftwareGostProviderTest, ExistingContainerIsNeverOverwritten) {
    MakeContainer("QUORIX_R1");
    const std::string before = test::ReadFile(path("QUORIX_R1"));
    ExpectCode([&] { provider().acquireNewKeySet("QUORIX_R1"); }, code::kExists);
    // Even when it appears between the acquisition and the key: the key then goes under the
    // next free name, which the context tells.
    ContextOwner late(provider().acquireNewKeySet("QUORIX_R2"));
    test::WriteFile(path("QUORIX_R2"), "someone else's");
    late->generateExchangeKey();
    EXPECT_EQ(late->containerName(), "QUORIX_R2_2");
    EXPECT_TRUE(fs::exists(path("QUORIX_R2_2")));
    EXPECT_EQ(test::ReadFile(path("QUORIX_R1")), before);
    EXPECT_EQ(test::ReadFile(path("QUORIX_R2")), "someone else's");
}

// Runs that picked the same name at the same moment (names come from the clock) each get a
// container of their own: the name is taken by creating the file exclusively, and a run that
// finds it taken picks the next one.
// The GOST engine keeps state for each thread that makes a key and never frees it when the
// thread ends; a leak check would count it against the test's short-lived threads.
#if defined(__SANITIZE_ADDRESS__)
using IgnoreThreadLeaksOfTheEngine = __lsan::ScopedDisabler;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
using IgnoreThreadLeaksOfTheEngine = __lsan::ScopedDisabler;
#else
struct IgnoreThreadLeaksOfTheEngine {
    IgnoreThreadLeaksOfTheEngine() {}
};
#endif
#else
struct IgnoreThreadLeaksOfTheEngine {
    IgnoreThreadLeaksOfTheEngine() {}
};
#endif

TEST_F(SoftwareGostProviderTest, RunsThatPickedOneNameAtOnceEachGetAContainer) {
    constexpr int kRuns = 6;
    for (int round = 0; round < 3; ++round) {
        const std::string name = "QUORIX_R20250101120000" + std::to_string(round);
        std::vector<std::unique_ptr<ContextOwner>> contexts;
        for (int run = 0; run < kRuns; ++run) // every run chose the name before any stored it
            contexts.push_back(std::make_unique<ContextOwner>(provider().acquireNewKeySet(name)));
        std::vector<std::future<std::string>> stores;
        for (const auto& context : contexts)
            stores.push_back(std::async(std::launch::async, [&context] {
                [[maybe_unused]] const IgnoreThreadLeaksOfTheEngine ignored;
                (*context)->generateExchangeKey();
                return (*context)->containerName();
            }));
        std::set<std::string> names;
        for (auto& store : stores)
            names.insert(store.get());
        EXPECT_EQ(names.size(), static_cast<size_t>(kRuns)) << name;
        for (const std::string& made : names) {
            EXPECT_TRUE(made == name || made.starts_with(name + "_")) << made;
            ContextOwner opened(provider().acquireKeySet(made));
            EXPECT_TRUE(opened->hasExchangeKey()) << made;
        }
    }
}

TEST_F(SoftwareGostProviderTest, CancelledPasswordDialogWritesNothing) {
    test::ScopedContainerPassword cancel(std::nullopt);
    ExpectCode([&] { provider().acquireNewKeySet("QUORIX_R1"); }, code::kCancelled);
    EXPECT_FALSE(fs::exists(dir.path() + "data"));
}

TEST_F(SoftwareGostProviderTest, PasswordProtectedContainerOpensOnlyWithItsPassword) {
    std::string keyInfo;
    {
        test::ScopedContainerPassword password("Пароль 1");
        keyInfo = MakeContainer("QUORIX_R1");
        EXPECT_NE(test::ReadFile(path("QUORIX_R1")).find("ENCRYPTED PRIVATE KEY"),
                  std::string::npos);
        ContextOwner opened(provider().acquireKeySet("QUORIX_R1"));
        EXPECT_EQ(opened->exportPublicKeyInfo(), keyInfo);
    }
    {
        // The code callers test for, in the words of a container rather than a card's PIN.
        test::ScopedContainerPassword wrong("Пароль 2");
        try {
            provider().acquireKeySet("QUORIX_R1");
            ADD_FAILURE() << "opened with a wrong password";
        } catch (const EOSError& error) {
            EXPECT_TRUE(HasCode(error, code::kWrongPin)) << error.what();
            EXPECT_STREQ(error.what(), "Неверный пароль контейнера ключей \"QUORIX_R1\".");
        }
    }
    {
        test::ScopedContainerPassword cancel(std::nullopt);
        ExpectCode([&] { provider().acquireKeySet("QUORIX_R1"); }, code::kCancelled);
    }
    // Without a password the key is stored in clear and opens without asking.
    const std::string clearInfo = MakeContainer("QUORIX_R2");
    EXPECT_NE(test::ReadFile(path("QUORIX_R2")).find("BEGIN PRIVATE KEY"), std::string::npos);
    ContextOwner opened(provider().acquireKeySet("QUORIX_R2"));
    EXPECT_EQ(opened->exportPublicKeyInfo(), clearInfo);
}

TEST_F(SoftwareGostProviderTest, DamagedOrMissingContainersAreClearErrors) {
    MakeContainer("QUORIX_R1");
    const std::string good = test::ReadFile(path("QUORIX_R1"));
    std::string sealed;
    {
        test::ScopedContainerPassword password("pw");
        MakeContainer("QUORIX_R2");
        sealed = test::ReadFile(path("QUORIX_R2"));
    }
    // 100000 PBKDF2 rounds patched to 8388607: such a file would keep the program busy.
    const std::string endless = PatchPem(sealed, std::string("\x02\x03\x01\x86\xA0", 5),
                                         std::string("\x02\x03\x7F\xFF\xFF", 5));
    const std::string damaged[] = {
        "",
        "not a key at all",
        good.substr(0, good.size() / 2),
        "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n",
        "-----BEGIN ENCRYPTED PRIVATE KEY-----\nMAA=\n-----END ENCRYPTED PRIVATE KEY-----\n",
        test::ReadFile(test::TestData("retrieval/user-clear.key")),
        endless,
    };
    test::ScopedContainerPassword password("pw");
    int number = 10;
    for (const std::string& bytes : damaged) {
        const std::string name = "QUORIX_R" + std::to_string(++number);
        test::WriteFile(path(name), bytes);
        // The container, its file and the problem, in the user's language.
        ExpectCode([&] { provider().acquireKeySet(name); }, code::kBadData,
                   "Контейнер ключей \"" + name + "\" повреждён: файл " + path(name) +
                       " не содержит ключа ГОСТ Р 34.10-2012");
    }
    ExpectCode([&] { provider().acquireKeySet("QUORIX_R99"); }, code::kBadKeySet,
               "Контейнер ключей \"QUORIX_R99\" не найден: нет файла " + path("QUORIX_R99"));
    for (const char* bad : {"", "../QUORIX_R1", ".hidden", "a/b", "QUORIX R"})
        ExpectCode([&] { provider().acquireNewKeySet(bad); }, code::kBadKeySetParam);
}

// A container folder that cannot be made is said in Russian, naming what is in the way and
// where, before the new container's password is asked; nothing is made.
TEST_F(SoftwareGostProviderTest, FolderThatCannotBeCreatedIsReportedBeforeThePassword) {
    struct Case {
        const char* name;
        std::function<void()> spoil;
        std::string expected;
        bool rootPasses; // root may make folders anywhere
    };
    const Case cases[] = {
        {"a file in place of a folder",
         [&] { test::WriteFile(dir / "data", "a file where the folder should be"); },
         "на месте папки " + dir.path() + "data находится файл", false},
        {"a parent without the right to make folders",
         [&] {
             fs::create_directories(dir / "data/CertQuorix");
             fs::permissions(dir / "data/CertQuorix",
                             fs::perms::owner_read | fs::perms::owner_exec);
         },
         "в папке " + dir.path() + "data/CertQuorix/ нельзя создать папку (нет прав)", true},
    };
    for (const Case& c : cases) {
        if (c.rootPasses && ::geteuid() == 0)
            continue;
        fs::remove_all(dir / "data");
        c.spoil();
        int asked = 0;
        SetContainerPasswordPrompt([&asked](const std::string&, PasswordPurpose) {
            ++asked;
            return std::optional<SecretBytes>(SecretBytes("pw"));
        });
        try {
            ContextOwner context(provider().acquireNewKeySet("QUORIX_R1"));
            ADD_FAILURE() << c.name;
        } catch (const EOSError& error) {
            const std::string text = error.what();
            EXPECT_NE(text.find("Папка контейнеров ключей " +
                                ExcludeTrailingPathDelimiter(folder()) +
                                " не может быть создана: " + c.expected),
                      std::string::npos)
                << c.name << ": " << text;
            EXPECT_TRUE(text.starts_with("System Error.  Code: ")) << text;
        }
        SetContainerPasswordPrompt({});
        EXPECT_EQ(asked, 0) << c.name;
        EXPECT_FALSE(fs::exists(folder())) << c.name;
        fs::permissions(dir.path(), fs::perms::owner_all, fs::perm_options::add);
        if (fs::exists(dir / "data/CertQuorix"))
            fs::permissions(dir / "data/CertQuorix", fs::perms::owner_all);
    }
}

// Whoever can replace the container folder receives the new keys: the folders are made 0700
// whatever the umask, and a folder that is a link or open to others is refused, keyless.
TEST_F(SoftwareGostProviderTest, ContainerFolderIsPrivateAndALinkOrOpenOneIsRefused) {
    {
        const test::ScopedUmask open(0);
        MakeContainer("QUORIX_R1");
        EXPECT_EQ(ModeOf(folder()), 0700u);
        EXPECT_EQ(ModeOf(dir.path() + "data/CertQuorix"), 0700u);
    }
    struct Case {
        const char* name;
        std::function<void()> spoil;
    };
    const std::string elsewhere = dir.path() + "elsewhere";
    const Case cases[] = {
        {"link",
         [&] {
             fs::remove_all(folder());
             fs::create_directory(elsewhere);
             fs::permissions(elsewhere, fs::perms::owner_all);
             fs::create_directory_symlink(elsewhere, ExcludeTrailingPathDelimiter(folder()));
         }},
        {"open to others",
         [&] {
             fs::remove(ExcludeTrailingPathDelimiter(folder()));
             fs::create_directory(folder());
             fs::permissions(folder(), fs::perms::all);
         }},
    };
    int number = 2;
    for (const Case& c : cases) {
        c.spoil();
        const std::string name = "QUORIX_R" + std::to_string(number++);
        try {
            ContextOwner context(provider().acquireNewKeySet(name));
            ADD_FAILURE() << c.name;
        } catch (const EOSError& error) {
            EXPECT_NE(std::string(error.what()).find("Папка контейнеров ключей"), std::string::npos)
                << c.name << ": " << error.what();
        }
        EXPECT_FALSE(fs::exists(path(name))) << c.name;
        EXPECT_FALSE(fs::exists(elsewhere + "/" + name + ".key")) << c.name;
    }
}

// A store killed mid-write leaves no key under a name: the next store, under the folder's lock,
// removes the temporary files of such runs (other files stay), and a store waits for the lock.
TEST_F(SoftwareGostProviderTest, StoreRemovesTemporariesOfKilledRunsUnderTheFolderLock) {
    MakeContainer("QUORIX_R1");
    for (const char* name : {".container-a1B2c3", ".container-zzzzzz"})
        test::WriteFile(folder() + name, "-----BEGIN PRIVATE KEY-----\n");
    test::WriteFile(folder() + ".container-note.txt", "not ours");
    MakeContainer("QUORIX_R2");
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder()))
        names.insert(entry.path().filename().string());
    EXPECT_EQ(names,
              (std::set<std::string>{"QUORIX_R1.key", "QUORIX_R2.key", ".container-note.txt"}));
    // Another store holds the folder: this one waits for it, then stores.
    std::optional<FolderLock> other = FolderLock::Acquire(folder(), std::chrono::seconds(1));
    ASSERT_TRUE(other);
    auto store = std::async(std::launch::async, [this] { MakeContainer("QUORIX_R3"); });
    EXPECT_FALSE(fs::exists(path("QUORIX_R3")));
    other.reset();
    store.get();
    EXPECT_TRUE(fs::exists(path("QUORIX_R3")));
}

TEST_F(SoftwareGostProviderTest, ContextsReleaseAndRefuseWhatTheyCannotDo) {
    ContextOwner verify(provider().acquireVerifyContext());
    ExpectCode([&] { verify->exportPublicKeyInfo(); }, code::kNoKey);
    ContextOwner fresh(provider().acquireNewKeySet("QUORIX_R1"));
    ExpectCode([&] { fresh->sign("data", kAlgGost3411_2012_256); }, code::kNoKey);
    fresh->generateExchangeKey();
    ExpectCode([&] { fresh->sign("data", kAlgSha1); }, code::kBadAlgId);
    EXPECT_EQ(fresh->sign("data", kAlgGost3411_2012_256).size(), 64u);
    EXPECT_EQ(fresh->sha1("abc").size(), 20u);
    fresh.release();
    verify.release();
}

TEST(ProviderError, SystemFormWithTheSignedCode) {
    const EOSError error = ProviderError(code::kExists);
    EXPECT_EQ(error.errorCode(), -2146893809);
    EXPECT_STREQ(error.what(), "System Error.  Code: -2146893809.\r\nОбъект уже существует.");
    EXPECT_STREQ(ProviderError(code::kCancelled, "QUORIX_R1").what(),
                 "System Error.  Code: -2146434962.\r\nQUORIX_R1 : Действие было отменено "
                 "пользователем.");
}

TEST(ContainerFolder, UnderTheUsersDataFolder) {
    const char* saved = std::getenv("XDG_DATA_HOME");
    const std::string restore = saved ? saved : "";
    ::setenv("XDG_DATA_HOME", "/tmp/xdg-test", 1);
    EXPECT_EQ(DefaultContainerFolder(), "/tmp/xdg-test/CertQuorix/containers/");
    if (saved)
        ::setenv("XDG_DATA_HOME", restore.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}

} // namespace
} // namespace cq::provider
