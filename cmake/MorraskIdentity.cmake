# Who the plug-in says it is. Hosts recall projects by these values: change none of them lightly.
set(MORRASK_PRODUCT_NAME "Morrask")
set(MORRASK_COMPANY_NAME "Quorvanel")
set(MORRASK_MANUFACTURER_CODE "Manu")
set(MORRASK_PLUGIN_CODE "Xqtm")

set(MORRASK_COMPANY_WEBSITE "https://quorvanel.example" CACHE STRING "Maker's web site, shown by hosts")
set(MORRASK_COMPANY_EMAIL "support@quorvanel.example" CACHE STRING "Maker's contact address, shown by hosts")
set(MORRASK_LV2_URI "https://quorvanel.example/plugins/morrask" CACHE STRING "LV2 plug-in URI")

# Update notice. With no service address the check sends nothing; the key only travels with a request.
set(MORRASK_UPDATE_SERVICE_URL "" CACHE STRING "Base address of the update service (https); empty disables the check")
set(MORRASK_UPDATE_SERVICE_KEY "pq27m8803tvzwakmrbnoe5571" CACHE STRING "Access key sent to the update service")
set(MORRASK_HOME_PAGE_URL "https://quorvanel.example" CACHE STRING "Home page opened by the update notice")
set(MORRASK_SITE_NAME "quorvanel.example" CACHE STRING "Site name shown in the update notice")
