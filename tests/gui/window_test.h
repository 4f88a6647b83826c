#pragma once
// The window under test, offscreen, with every box and dialog answered by the
// test, and the helpers most window tests share.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/cp1251.h"
#include "fake_dialogs.h"
#include "gui/f_vek.h"
#include "gui/link_factory.h"
#include "gui/shape.h"
#include "gui/table_model.h"
#include "gui/up_down.h"
#include "test_block.h"

namespace druvin::gui::testing {

using druvin::Table;

inline std::string w1251(const char *utf8)
{
    return druvin::cp1251::fromUtf8OrDie(utf8);
}

inline QByteArray bytes1251(const char *utf8)
{
    return QByteArray::fromStdString(w1251(utf8));
}

inline const QByteArray InitialSettings = bytes1251("5\r\nБрак\r\nНорма\r\n");

inline std::optional<QByteArray> readBytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    return f.readAll();
}

inline void writeBytes(const QString &path, const QByteArray &data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(data);
}

inline Table::Row row(std::initializer_list<const char *> cells)
{
    Table::Row r;
    std::size_t i = 0;
    for (const char *c : cells)
        r[i++] = w1251(c);
    return r;
}

class WindowTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    FakeDialogs dialogs;

    void SetUp() override { ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("Cfg"))); }

    QString cfgPath() const { return dir.filePath(QStringLiteral("Cfg/Cfg.txt")); }
    QString path(const char *name) const { return dir.filePath(QString::fromUtf8(name)); }

    // settings: the bytes of Cfg.txt, or nothing for a missing file.
    std::unique_ptr<tF_VEK> open(std::optional<QByteArray> settings = InitialSettings,
                                 std::shared_ptr<druvin::link::Driver> driver = {},
                                 std::optional<druvin::history::Keeper> history = std::nullopt)
    {
        if (settings)
            writeBytes(cfgPath(), *settings);
        WindowOptions options;
        options.settings.path = cfgPath();
        options.raisePriority = false;
        options.history = std::move(history);
        if (driver)
            options.makeLink = druvin::gui::linkOver(std::move(driver));
        return std::make_unique<tF_VEK>(dialogs, options);
    }

    template <typename T> static T *child(tF_VEK &w, const char *name)
    {
        T *found = w.findChild<T *>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    static QPushButton *button(tF_VEK &w, const char *name) { return child<QPushButton>(w, name); }
    static QLineEdit *edit(tF_VEK &w, const char *name) { return child<QLineEdit>(w, name); }
    static UpDown *upDown(tF_VEK &w) { return child<UpDown>(w, "UpDown_Pwr"); }
    static QColor marker(tF_VEK &w) { return static_cast<Shape *>(child<QWidget>(w, "Sh_Save"))->brushColor(); }
    static bool markerRed(tF_VEK &w) { return marker(w).rgb() == qRgb(255, 0, 0); }

    // A downloaded block of records 1..n, so the marker is red.
    static void download(tF_VEK &w, int n)
    {
        std::vector<druvin::gui::testing::Record> records;
        for (int k = 1; k <= n; ++k)
            records.push_back({k, 4, static_cast<std::uint16_t>(60510 - 1000 * k)});
        const auto block = makeBlock(records);
        w.decodeBlock(block.data());
    }

    static QStringList column(tF_VEK &w, int col)
    {
        QStringList out;
        for (int r = 1; r < w.table().rowCount(); ++r)
            out << QString::fromStdString(druvin::cp1251::toUtf8(w.table().cell(col, r)));
        return out;
    }

    // A number text with the window's decimal separator.
    static std::string number(tF_VEK &w, std::string text)
    {
        for (char &c : text)
            if (c == '.')
                c = w.decimalSeparator();
        return text;
    }
};

} // namespace druvin::gui::testing
