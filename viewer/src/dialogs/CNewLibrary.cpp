/*
 * Asks for the name of a new library and closes with OK only when name_problem has no objection.
 * No folder is made here: the caller reads the name after acceptance and creates the library
 * itself.
 */
#include "lumora/CNewLibrary.h"

#include "lumora/LumoraMessage.h"
#include "lumora/MasterLibrary.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

CNewLibrary::CNewLibrary(QWidget* parent) : QDialog(parent) {
    setObjectName("newLibraryDialog");
    setWindowTitle("Create new master frames library");
    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel("A library is where Lumkit keeps the master bias, dark and flat "
                            "frames for you. It makes them easily available during image "
                            "calibration. It is suggested that master frame libraries are named "
                            "after the combination(s) of optics and camera you use.",
                            this);
    text->setWordWrap(true);
    layout->addWidget(text);
    layout->addWidget(new QLabel("New library name:", this));
    m_name = new QLineEdit(this);
    m_name->setObjectName("libraryNameEdit");
    layout->addWidget(m_name);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName("buttons");
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &CNewLibrary::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CNewLibrary::reject);
    resize(380, 200);
}

// Blanks around the name are dropped, so " Newton " gives "Newton". Callers should use this and
// not the raw text of the field.
QString CNewLibrary::Name() const {
    return m_name->text().trimmed();
}

// Takes the place of QDialog::accept for the OK button. On a problem it returns without closing,
// so the typed name stays there to be corrected.
void CNewLibrary::accept() {
    const QString problem = lumora::library::name_problem(m_name->text());
    if (!problem.isEmpty()) {
        lumora::message_box(this, problem, "Lumora", QMessageBox::Warning);
        return;
    }
    QDialog::accept();
}
