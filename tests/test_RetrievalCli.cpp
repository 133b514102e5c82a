// The whole road of an RSA certificate as a user of the command-line tool walks it, against the
// sandbox service: request, not issued yet, issued, download, check, export.
#include "CliFixture.h"
#include "RetrievalFixture.h"
#include "SandboxServer.h"
#include "base/FileUtil.h"
#include "base/IniFile.h"
#include "base/KillPoint.h"
#include "base/TextCodec.h"
#include "certs/Download.h"
#include "cli/Commands.h"
#include "platform/Process.h"
#include "settings/CertFolders.h"
#include "settings/SettingsValues.h"

#include <csignal>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <sys/stat.h>

namespace {

using namespace cq::test;

class RetrievalCli : public SandboxSuite {
protected:
    void SetUp() override {
        WriteFile(client.programFolder() + "CertQuorix.ini", client.settingsFile());
        WriteScript(cli.bin / "xdg-open",
                    "printf '%s\\n' \"$@\" >>'" + cli.bin.path() + "opened'\nexit 0\n");
        cli.baseEnvironment = {"CERTQUORIX_PASSWORD=" + std::string(kFixturePassword)};
    }

    std::string folder(const std::string& email) const { return cli.folder(email); }
    /// A certificate for `email`, requested under `password`, issued (expired if asked) and
    /// downloaded.
    void receive(const std::string& email, bool expired = false,
                 const std::string& password = kFixturePassword) {
        client.request(email, password);
        server->issue(email, expired);
        ASSERT_EQ(cli.run({"download", "--email", email}).status, 0);
    }

    SandboxClient client{*server};
    CliProgram cli{client.programFolder()};
};

TEST_F(RetrievalCli, RequestDownloadCheckExport) {
    const std::string email = "anna@example.ru";
    ProcessResult run = cli.run({"request", "--email", email, "--country", "RU", "--state",
                                 "Moscow", "--locality", "Moscow", "--organization", "Romashka",
                                 "--unit", "IT", "--common-name", "Ivan Petrov"});
    ASSERT_EQ(run.status, 0) << run.err << run.out;

    run = cli.run({"download", "--email", email});
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_NE(run.err.find("Сертификат еще не готов. Попробуйте позже."), std::string::npos);
    EXPECT_FALSE(cq::FileExists(folder(email) + cq::kCertificateFile));

    server->issue(email);
    run = cli.run({"download", "--email", "Anna@Example.RU"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("Сертификат успешно получен. Проверьте его на соответствие "
                           "запрошенному."),
              std::string::npos);
    const std::string certificate = ReadFile(folder(email) + cq::kCertificateFile);
    EXPECT_NE(certificate.find("-----BEGIN CERTIFICATE-----\r\n"), std::string::npos);

    run = cli.run({"check", "--email", email});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.rfind("Проверка сертификата.\nДействителен до даты - ", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("Имя : Ivan Petrov\nEmail : anna@example.ru\n\nИздатель : "),
              std::string::npos)
        << run.out;

    run = cli.run({"check", "--email", email},
                  {"CERTQUORIX_PASSWORD=" + std::string(kFixturePassword) + " "});
    EXPECT_EQ(run.status, 6);
    EXPECT_NE(run.err.find("Неверный пароль сертификата."), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");

    run = cli.run({"export", "--email", email, "--no-open"});
    EXPECT_EQ(run.status, 0) << run.err;
    const std::string p12 = folder(email) + cq::kCertificateP12File;
    EXPECT_EQ(run.out, p12 + "\n");
    EXPECT_FALSE(cq::FileExists(cli.bin / "opened"));
    // The .p12 opens with the password as typed, and its key is the certificate's.
    const ProcessResult key =
        RunProcess({"openssl", "pkcs12", "-in", p12, "-nocerts", "-nodes", "-passin", "env:P"},
                   {"P=" + std::string(kFixturePassword)});
    ASSERT_EQ(key.status, 0) << key.err;
    const std::string keyModulus =
        RunProcess({"openssl", "rsa", "-noout", "-modulus"}, {}, key.out).out;
    const std::string cerModulus = RunProcess({"openssl", "x509", "-noout", "-modulus", "-in",
                                               folder(email) + cq::kCertificateFile})
                                       .out;
    EXPECT_NE(cerModulus.find("Modulus="), std::string::npos);
    EXPECT_EQ(keyModulus, cerModulus);

    run = cli.run({"export", "--email", email});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFile(cli.bin / "opened"), p12 + "\n");
}

// The settings key asks for the old protection without the option; --nss puts the certificate
// and its key into a database that does not exist yet, and opens nothing on the desktop.
TEST_F(RetrievalCli, LegacyProfileFromTheSettingsAndImportIntoNss) {
    const std::string email = "daria@example.ru";
    ASSERT_NO_FATAL_FAILURE(receive(email));
    const std::string settings = client.programFolder() + "CertQuorix.ini";
    cq::IniFile ini = cq::IniFile::Load(settings);
    ini.WriteString("Cert", "LegacyPkcs12", "1");
    ini.Save(settings);

    ProcessResult run = cli.run({"export", "--email", email, "--nss"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string p12 = folder(email) + cq::kCertificateP12File;
    const ProcessResult info = RunProcess(
        {"openssl", "pkcs12", "-legacy", "-info", "-noout", "-in", p12, "-passin", "env:P"},
        {"P=" + std::string(kFixturePassword)});
    EXPECT_NE(info.err.find("MAC: sha1,"), std::string::npos) << info.err;
    EXPECT_FALSE(cq::FileExists(cli.bin / "opened"));

    const std::string database = cli.home / ".pki/nssdb";
    for (const std::string& folder : {cli.home / ".pki", database}) {
        struct stat mode {};
        ASSERT_EQ(::stat(folder.c_str(), &mode), 0) << folder;
        EXPECT_EQ(mode.st_mode & 0777, 0700u) << folder;
    }
    const ProcessResult certificates = RunProcess({"certutil", "-L", "-d", "sql:" + database});
    EXPECT_EQ(certificates.status, 0) << certificates.err;
    EXPECT_NE(certificates.out.find("u,u,u"), std::string::npos) << certificates.out;
    const ProcessResult keys = RunProcess({"certutil", "-K", "-d", "sql:" + database});
    EXPECT_NE(keys.out.find("rsa"), std::string::npos) << keys.out << keys.err;
    // Importing the same certificate again adds nothing.
    run = cli.run({"export", "--email", email, "--nss"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(RunProcess({"certutil", "-L", "-d", "sql:" + database}).out, certificates.out);
}

// Without libnss3-tools the file is still written, the user is told what to install, and no
// empty database folder is left behind.
TEST_F(RetrievalCli, ImportIntoNssWithoutTheNssTools) {
    const std::string email = "egor@example.ru";
    ASSERT_NO_FATAL_FAILURE(receive(email));
    TempDir onlyOpenssl;
    std::filesystem::create_symlink(cq::FindInPath("openssl"), onlyOpenssl / "openssl");
    const ProcessResult run =
        cli.run({"export", "--email", email, "--nss"}, {"PATH=" + onlyOpenssl.path()});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("libnss3-tools"), std::string::npos) << run.err;
    EXPECT_TRUE(cq::FileExists(folder(email) + cq::kCertificateP12File));
    EXPECT_FALSE(cq::DirectoryExists(cli.home / ".pki"));
}

TEST_F(RetrievalCli, PasswordFromAFileAndAReplacedCertificate) {
    const std::string email = "boris@example.ru";
    ASSERT_NO_FATAL_FAILURE(receive(email, false, "letters and 123"));

    WriteFile(cli.home / "password", "letters and 123\n");
    ProcessResult run =
        cli.run({"check", "--email", email, "--password-file", cli.home / "password"},
                {"CERTQUORIX_PASSWORD"});
    EXPECT_EQ(run.status, 0) << run.err;

    // Without --yes and without a terminal to ask on, the file stays.
    WriteFile(folder(email) + cq::kCertificateFile, "older");
    run = cli.run({"download", "--email", email});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(ReadFile(folder(email) + cq::kCertificateFile), "older");
    run = cli.run({"download", "--email", email, "--yes"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(ReadFile(folder(email) + cq::kCertificateFile), "older");
}

TEST_F(RetrievalCli, ExpiredCertificateIsToldAndNotExported) {
    const std::string email = "vera@example.ru";
    ASSERT_NO_FATAL_FAILURE(receive(email, true));
    ProcessResult run = cli.run({"check", "--email", email});
    EXPECT_EQ(run.status, 4) << run.err;
    EXPECT_NE(run.out.find(" (Просрочен!!!)\n"), std::string::npos) << run.out;
    run = cli.run({"export", "--email", email, "--no-open"});
    EXPECT_EQ(run.status, 1);
    EXPECT_FALSE(cq::FileExists(folder(email) + cq::kCertificateP12File));
}

TEST_F(RetrievalCli, MissingInputs) {
    ProcessResult run = cli.run({"download", "--email", "nobody@example.ru"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("Нет ключа, генерация не проводилась."), std::string::npos) << run.err;
    EXPECT_EQ(cli.run({"check"}).status, 2);
    // No password anywhere and no terminal to type it on.
    run = cli.run({"export", "--email", kFixtureEmail}, {"CERTQUORIX_PASSWORD"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("CERTQUORIX_PASSWORD"), std::string::npos) << run.err;
}

// A settings file the tool may read but not write, holding an old clear request password: the
// conversion's write-back fails and is reported, but every value was read, so the command goes
// on with them as the window does.
TEST_F(RetrievalCli, CommandGoesOnWhenOnlyTheConversionWriteBackFails) {
    const std::string email = "gleb@example.ru";
    ASSERT_NO_FATAL_FAILURE(receive(email));

    const std::string settings = client.programFolder() + "CertQuorix.ini";
    cq::IniFile ini = cq::IniFile::Load(settings);
    ini.WriteString("HTTPS", "OpenRequestPassword", "old clear password");
    ini.Save(settings);
    ::chmod(settings.c_str(), 0444);
    const ProcessResult run = cli.run({"check", "--email", email});
    ::chmod(settings.c_str(), 0644);
    EXPECT_NE(run.err.find("Загрузка параметров из ini файла."), std::string::npos) << run.err;
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.rfind("Проверка сертификата.\n", 0), 0u) << run.out;
    EXPECT_NE(cq::IniFile::Load(settings).ReadString("HTTPS", "OpenRequestPassword"), "");
}

// A repeat request killed once the service had it, but before the folder recorded that, is
// undone: the folder keeps the older key and its certificate. The service then issues a
// certificate for the discarded key; the download keeps it beside the working one, says where
// and ends with the mismatch status.
TEST_F(RetrievalCli, ACertificateForADiscardedKeyNeverReplacesTheWorkingOne) {
    cli.installServiceFiles(*server);
    const std::string email = "zoya@example.ru";
    const std::vector<std::string> request = {
        "request", "--email", email, "--country", "RU", "--common-name", "Zoya Ivanova", "--yes"};
    ASSERT_EQ(cli.run(request).status, 0);
    ASSERT_TRUE(cq::FileExists(folder(email) + email + ".rtf"));
    server->issue(email);
    ASSERT_EQ(cli.run({"download", "--email", email}).status, 0);
    const std::string certificate = folder(email) + cq::kCertificateFile;
    const std::string working = ReadFile(certificate);
    const std::string key = ReadFile(folder(email) + cq::kCertificateKeyFile);

    const ProcessResult killed =
        cli.run(request, {std::string(cq::kKillPointVariable) + "=rsa-sent"});
    ASSERT_EQ(killed.status, 128 + SIGKILL) << killed.err;
    server->issue(email); // for the key the service holds, which the folder discarded

    const ProcessResult run = cli.run({"download", "--email", email, "--yes"});
    EXPECT_EQ(run.status, 5) << run.err;
    EXPECT_NE(run.err.find("не соответствует ключу"), std::string::npos) << run.err;
    EXPECT_EQ(ReadFile(certificate), working);
    EXPECT_EQ(ReadFile(folder(email) + cq::kCertificateKeyFile), key);
    EXPECT_EQ(cli.run({"check", "--email", email}).status, 0);
    std::vector<std::string> kept;
    for (const auto& entry : std::filesystem::directory_iterator(folder(email)))
        if (entry.path().filename().string().starts_with("Certificate-unmatched-"))
            kept.push_back(entry.path().string());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NE(run.err.find(kept[0]), std::string::npos) << run.err;
    EXPECT_EQ(ReadFile(kept[0]),
              cq::CertificateFileText(ReadFile(server->dir() + "issued/" + email + ".crt")));
}

TEST_F(RetrievalCli, AnAddressOutsideTheRulesIsRefusedBeforeAnyFolderIsNamed) {
    for (const std::string command : {"download", "check", "export"}) {
        for (const std::string email : {"..", ".", "../anna@example.ru"}) {
            std::vector<std::string> args = {command, "--email", email, "--yes"};
            if (command == "export")
                args.push_back("--no-open");
            const ProcessResult run = cli.run(args);
            EXPECT_EQ(run.status, 2) << command << " " << email << ": " << run.err;
            EXPECT_EQ(run.err, "Адрес эл. почты \"" + email +
                                   "\" не подходит: нужен адрес вида имя@домен из латинских "
                                   "букв, цифр и символов - . _\n")
                << command << " " << email;
        }
    }
}

} // namespace

namespace {

TEST_F(RetrievalCli, ListTellsEveryListedAddressAndCheckEndsWithTheDaysLeft) {
    const auto request = [&](const std::string& email) {
        const ProcessResult run = cli.run(
            {"request", "--email", email, "--country", "RU", "--common-name", "Ivan Petrov"});
        ASSERT_EQ(run.status, 0) << run.err << run.out;
    };
    ProcessResult run = cli.run({"list"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "");

    for (const char* email : {"anna@example.ru", "boris@example.ru", "vera@example.ru",
                              "gleb@example.ru", "dina@example.ru"})
        request(email);
    std::filesystem::remove_all(folder("boris@example.ru"));
    server->issue("vera@example.ru");
    server->issue("gleb@example.ru", true);
    server->issue("dina@example.ru", false, 20);
    for (const char* email : {"vera@example.ru", "gleb@example.ru", "dina@example.ru"})
        ASSERT_EQ(cli.run({"download", "--email", email}).status, 0) << email;

    // dina's certificate ends within the warning period (30 days unless set), gleb's is past it.
    run = cli.run({"list"});
    EXPECT_EQ(run.status, cq::cli::kExitExpiring) << run.err;
    const std::regex expected(
        "anna@example\\.ru\tзапрошен\n"
        "boris@example\\.ru\tнет ключа\n"
        "dina@example\\.ru\tполучен\tдо \\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d UTC\t"
        "осталось (19|20|21) дн\\. \\(меньше 30 дней!\\)\n"
        "gleb@example\\.ru\tполучен\tдо \\d\\d\\.\\d\\d\\.\\d{4} "
        "\\d\\d:\\d\\d:\\d\\d UTC\tпросрочен\n"
        "vera@example\\.ru\tполучен\tдо \\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d UTC\t"
        "осталось 36[456] дн\\.\n");
    EXPECT_TRUE(std::regex_match(run.out, expected)) << run.out;

    // The same as a document: fixed state words, UTC times, the days as a number.
    run = cli.run({"list", "--json"});
    EXPECT_EQ(run.status, cq::cli::kExitExpiring) << run.err;
    const auto listed = nlohmann::json::parse(run.out)["addresses"];
    ASSERT_EQ(listed.size(), 5u) << run.out;
    const std::regex isoUtc("\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ");
    EXPECT_EQ(listed[0]["state"], "requested");
    EXPECT_EQ(listed[1]["state"], "no_key");
    EXPECT_FALSE(listed[1].contains("days_left"));
    for (size_t i : {2, 3, 4}) {
        EXPECT_EQ(listed[i]["state"], "downloaded");
        EXPECT_TRUE(std::regex_match(listed[i]["not_after"].get<std::string>(), isoUtc));
    }
    EXPECT_GE(listed[2]["days_left"].get<int>(), 19);
    EXPECT_LE(listed[2]["days_left"].get<int>(), 21);
    EXPECT_EQ(listed[3]["expired"], true);
    EXPECT_EQ(listed[4]["expired"], false);
    for (const auto& entry : listed)
        EXPECT_EQ(entry["renewal"], "none");

    run = cli.run({"check", "--email", "vera@example.ru", "--json"});
    EXPECT_EQ(run.status, 0) << run.err;
    const auto checked = nlohmann::json::parse(run.out);
    EXPECT_EQ(checked["state"], "valid");
    EXPECT_GE(checked["days_left"].get<int>(), 364);
    EXPECT_EQ(checked["key_algorithm"], "RSA");
    EXPECT_EQ(checked["key_bits"], 1024);
    EXPECT_EQ(checked["key_matches"], true);
    const std::string certificate = folder("vera@example.ru") + cq::kCertificateFile;
    EXPECT_EQ(checked["certificate_file"], certificate);
    const std::string serial =
        RunProcess({"openssl", "x509", "-noout", "-serial", "-in", certificate}).out;
    EXPECT_EQ("serial=" + checked["serial"].get<std::string>() + "\n", serial);

    run = cli.run({"check", "--email", "vera@example.ru"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(
        std::regex_search(run.out, std::regex("\nСрок действия: осталось 36[456] дн\\.\n$")))
        << run.out;
    run = cli.run({"check", "--email", "gleb@example.ru"});
    EXPECT_EQ(run.status, 4) << run.err;
    EXPECT_TRUE(std::regex_search(run.out, std::regex("\nСрок действия: просрочен\n$"))) << run.out;
}

} // namespace

namespace {

// Each file the tool reads, replaced in turn by a pipe nobody writes to, a link to /dev/zero and
// a 50 MB file: the command ends at once with a message naming the file, and `list` shows an
// address whose record cannot be read as unreadable and lists the others.
TEST_F(RetrievalCli, OddFilesAreRefusedNamingTheFile) {
    const std::string received = "anna@example.ru";
    const std::string requested = "boris@example.ru";
    ASSERT_NO_FATAL_FAILURE(receive(received));
    client.request(requested, kFixturePassword);
    const std::string settings = client.programFolder() + "CertQuorix.ini";
    const std::string redirected = cli.home / "redirected.ini";
    WriteFile(cli.home / "password", std::string(kFixturePassword) + "\n");
    const std::string caFile = cli.home / "ca.pem";
    std::filesystem::copy_file(server->caFile(), caFile);
    cq::IniFile withCaFile = cq::IniFile::Load(settings);
    withCaFile.WriteString("HTTPS", "CaFile", caFile);
    withCaFile.Save(settings);

    struct Reader {
        std::string file;
        std::vector<std::string> args;
    };
    const std::vector<Reader> readers = {
        {folder(requested) + cq::kRequestRecordFile, {"download", "--email", requested}},
        {caFile, {"download", "--email", requested}},
        {client.programFolder() + "Request.cer", {"download", "--email", requested}},
        {client.programFolder() + "Request.key", {"download", "--email", requested}},
        {folder(received) + cq::kCertificateFile, {"check", "--email", received}},
        {folder(received) + cq::kCertificateKeyFile, {"check", "--email", received}},
        {cli.home / "password",
         {"check", "--email", received, "--password-file", cli.home / "password"}},
        {settings, {"list"}},
        {redirected, {"list"}},
    };
    const std::vector<std::pair<const char*, std::function<void(const std::string&)>>> oddities = {
        {"pipe",
         [](const std::string& path) {
             ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
         }},
        {"/dev/zero",
         [](const std::string& path) {
             std::filesystem::create_symlink("/dev/zero", path);
         }},
        {"50 MB",
         [](const std::string& path) {
             WriteFile(path, "");
             std::filesystem::resize_file(path, 50u << 20);
         }},
    };
    for (const Reader& reader : readers) {
        for (const auto& [oddity, make] : oddities) {
            SCOPED_TRACE(reader.file + " as " + oddity);
            const bool throughInFile = reader.file == redirected;
            const std::string kept = ReadFile(throughInFile ? settings : reader.file);
            if (throughInFile) {
                cq::IniFile ini = cq::IniFile::Load(settings);
                ini.WriteString("Common", "inFile", redirected);
                ini.Save(settings);
            }
            std::filesystem::remove(reader.file);
            make(reader.file);
            // The password variable would be taken before the file.
            const ProcessResult run = reader.file == cli.home / "password"
                                          ? cli.run(reader.args, {"CERTQUORIX_PASSWORD"})
                                          : cli.run(reader.args);
            EXPECT_NE(run.status, 0) << run.out;
            EXPECT_NE(run.err.find("\"" + reader.file + "\""), std::string::npos) << run.err;
            std::filesystem::remove(reader.file);
            WriteFile(throughInFile ? settings : reader.file, kept);
        }
    }

    // The record of one address is a pipe: that address is unreadable, the others are listed.
    cq::IniFile ini = cq::IniFile::Load(settings);
    ini.WriteString("Email", "List", received + "|" + requested);
    ini.Save(settings);
    const std::string record = folder(requested) + cq::kRequestRecordFile;
    std::filesystem::remove(record);
    ASSERT_EQ(::mkfifo(record.c_str(), 0600), 0);
    const ProcessResult run = cli.run({"list"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(std::regex_match(
        run.out, std::regex("anna@example\\.ru\tполучен\t.*\n"
                            "boris@example\\.ru\tошибка\t.*\"" +
                            std::regex_replace(record, std::regex("[.]"), "\\.") + "\".*\n")))
        << run.out;
}

// -o writes a copy for the user alone; --nss-db imports into the database given (a Firefox
// profile), made when missing, and leaves ~/.pki alone.
/// The modulus line the openssl tool prints for a certificate file.
std::string CertificateModulus(const std::string& cer) {
    return RunProcess({"openssl", "x509", "-noout", "-modulus", "-in", cer}).out;
}

// A key of every allowed size: the key file keeps its form (LF line ends, no empty line in the
// Base64), the openssl tool reads it with the password, and check and export take it. So does a
// key file that an earlier version wrote with an empty line before END.
TEST_F(RetrievalCli, KeysOfEveryAllowedSizeReadWithOpensslAndExport) {
    struct Case {
        std::string email;
        int bits; // 0: the earlier writer's key file and its certificate put in the folder
    };
    std::vector<Case> cases;
    for (const int bits : cq::kAllowedRsaKeyBits)
        cases.push_back({"bits" + std::to_string(bits) + "@example.ru", bits});
    cases.push_back({"old@example.ru", 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.email);
        const std::string key = folder(c.email) + cq::kCertificateKeyFile;
        const std::string cer = folder(c.email) + cq::kCertificateFile;
        if (c.bits != 0) {
            const ProcessResult run =
                cli.run({"request", "--email", c.email, "--key-bits", std::to_string(c.bits)});
            ASSERT_EQ(run.status, 0) << run.err;
            server->issue(c.email);
            ASSERT_EQ(cli.run({"download", "--email", c.email}).status, 0);
            const std::string text = ReadFile(key);
            EXPECT_TRUE(text.starts_with("-----BEGIN RSA PRIVATE KEY-----\nProc-Type: "
                                         "4,ENCRYPTED\nDEK-Info: DES-EDE3-CBC,"))
                << text;
            EXPECT_EQ(text.find('\r'), std::string::npos);
            EXPECT_EQ(text.find("\n\n", text.find("\n\n") + 2), std::string::npos) << text;
            const ProcessResult read =
                RunProcess({"openssl", "rsa", "-noout", "-modulus", "-in", key, "-passin", "env:P"},
                           {"P=" + cq::ToCp1251(kFixturePassword)});
            EXPECT_EQ(read.status, 0) << read.err;
            EXPECT_EQ(read.out, CertificateModulus(cer));
        } else {
            ASSERT_TRUE(std::filesystem::create_directory(folder(c.email)));
            std::filesystem::permissions(folder(c.email), std::filesystem::perms::owner_all);
            WriteFile(key, ReadFile(RetrievalData("old-writer.key")));
            WriteFile(cer, ReadFile(RetrievalData("old-writer.cer")));
            for (const std::string& file : {key, cer})
                ::chmod(file.c_str(), 0600);
        }
        const std::string keyText = ReadFile(key);
        EXPECT_EQ(cli.run({"check", "--email", c.email}).status, 0);
        const ProcessResult run = cli.run({"export", "--email", c.email, "--no-open"});
        EXPECT_EQ(run.status, 0) << run.err;
        const std::string p12 = folder(c.email) + cq::kCertificateP12File;
        const ProcessResult p12Key =
            RunProcess({"openssl", "pkcs12", "-in", p12, "-nocerts", "-nodes", "-passin", "env:P"},
                       {"P=" + std::string(kFixturePassword)});
        EXPECT_EQ(p12Key.status, 0) << p12Key.err;
        EXPECT_EQ(RunProcess({"openssl", "rsa", "-noout", "-modulus"}, {}, p12Key.out).out,
                  CertificateModulus(cer));
        EXPECT_EQ(ReadFile(key), keyText) << "the key file is left as it was";
    }
}

TEST_F(RetrievalCli, ExportCopyAndAGivenNssDatabase) {
    const std::string email = "zoya@example.ru";
    ASSERT_NO_FATAL_FAILURE(receive(email));
    const std::string copy = cli.home / "copy.p12";
    const std::string profile = cli.home / "firefox-profile";
    const ProcessResult run =
        cli.run({"export", "--email=" + email, "-o", copy, "--nss-db=" + profile, "-q"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFile(copy), ReadFile(folder(email) + cq::kCertificateP12File));
    EXPECT_EQ(FileMode(copy), 0600);
    const ProcessResult listed = RunProcess({"certutil", "-L", "-d", "sql:" + profile});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.out.find("u,u,u"), std::string::npos) << listed.out;
    EXPECT_FALSE(std::filesystem::exists(cli.home / ".pki"));
    EXPECT_FALSE(cq::FileExists(cli.bin / "opened"));
}

// "-o -" puts the file on standard output for a pipe, the tool's own lines going to standard
// error (also under -q); on a terminal it is refused before anything is written.
TEST_F(RetrievalCli, ExportToStandardOutput) {
    const std::string email = "yana@example.ru";
    ASSERT_NO_FATAL_FAILURE(receive(email));
    const std::string p12 = folder(email) + cq::kCertificateP12File;
    for (const std::vector<std::string>& extra :
         {std::vector<std::string>{}, std::vector<std::string>{"-q"}}) {
        std::vector<std::string> args = {"export", "--email", email, "--no-open", "-o", "-"};
        args.insert(args.end(), extra.begin(), extra.end());
        const ProcessResult run = cli.run(args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, ReadFile(p12));
        EXPECT_FALSE(std::filesystem::exists(cli.programFolder() + "-"));
    }
    std::filesystem::remove(p12);
    cq::test::TerminalProgram terminal =
        cli.startAtTerminal({"export", "--email", email, "--no-open", "-o", "-"},
                            {"CERTQUORIX_PASSWORD=" + std::string(kFixturePassword)});
    EXPECT_EQ(terminal.wait(), 2) << terminal.output();
    EXPECT_NE(terminal.output().find("не выводится на терминал"), std::string::npos)
        << terminal.output();
    EXPECT_FALSE(std::filesystem::exists(p12));
}

} // namespace
