/*
 * Loads Qt's base catalogue from the installed Qt's translations folder and installs it for the
 * whole application. The application object must already exist, because it becomes the
 * translator's parent; a missing catalogue leaves the texts unchanged and returns false.
 */
#include "student/app/qt_translations.hpp"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include "student/platform/log_categories.hpp"

namespace sonorvale::student::QtTranslations {

bool installChinese() {
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_zh_CN"), folder)) {
        qCWarning(lcConfig).noquote()
            << "Qt's Chinese translations (qtbase_zh_CN.qm) are missing in" << folder
            << "- dialog buttons stay English";
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}

}  // namespace sonorvale::student::QtTranslations
