#pragma once
// Qt's own texts (dialog buttons such as "OK", the context menu of text fields) in Chinese,
// whatever language the session runs in: the program speaks Chinese only.

namespace sonorvale::student::QtTranslations {

// Installs Qt's Chinese translations into the running application, which keeps them for its
// lifetime. False (and a journal line) when the system does not have them.
bool installChinese();

}  // namespace sonorvale::student::QtTranslations
