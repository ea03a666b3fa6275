// The catalogue is Debian's (qt6-translations-l10n), found where this Qt looks for its own
// translations, so it always matches the Qt the program runs on.
#include "shell/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace shell {

namespace {

// The texts of Qt's print dialogs that Debian's catalogue leaves in English. Installed after
// the catalogue, so it is asked first; every other text falls through to the catalogue.
class PrintDialogTexts : public QTranslator {
  public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* sourceText, const char* disambiguation,
                      int n) const override {
        Q_UNUSED(disambiguation);
        Q_UNUSED(n);
        struct Text {
            const char* context;
            const char* source;
            const char* japanese;
        };
        static const Text kTexts[] = {
            {"QPrintSettingsOutput", "Pages", "ページ指定"},
            {"QPrintSettingsOutput", "Double Sided Printing", "両面印刷"},
            {"QPrintSettingsOutput", "Off", "しない"},
            {"QPrintSettingsOutput", "Long side binding", "長辺とじ"},
            {"QPrintSettingsOutput", "Short side binding", "短辺とじ"},
            {"QPrintPropertiesWidget", "Advanced", "詳細"},
            {"QPrintPropertiesWidget", "There are conflicts in some options. Please fix them.",
             "一部の設定が食い違っています。直してください。"},
        };
        if (!context || !sourceText) return {};
        for (const Text& t : kTexts)
            if (qstrcmp(context, t.context) == 0 && qstrcmp(sourceText, t.source) == 0)
                return QString::fromUtf8(t.japanese);
        return {};
    }
};

}  // namespace

bool installQtTranslations() {
    // Owned by the application: a translator must outlive every text it translates.
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_ja"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    if (!QCoreApplication::installTranslator(translator)) return false;
    QCoreApplication::installTranslator(new PrintDialogTexts(QCoreApplication::instance()));
    return true;
}

}  // namespace shell
