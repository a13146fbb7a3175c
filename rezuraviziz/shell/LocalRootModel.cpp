/*
 * Sets up the local root model with the user from AppUser::user().
 */
#include "rezuraviziz/shell/LocalRootModel.h"

#include "rezuraviziz/model/AppUser.h"

LocalRootModel::LocalRootModel()
    : m_user(AppUser::user())
{
}
