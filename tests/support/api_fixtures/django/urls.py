from django.urls import path, re_path

from . import views

urlpatterns = [
    path("users/", views.user_list),
    re_path(r"^articles/(?P<year>[0-9]{4})/$", views.year_archive),
]
