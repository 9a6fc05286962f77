from rest_framework.decorators import api_view, action


@api_view(["GET", "POST"])
def snippet_list(request):
    return Response([])


class UserViewSet(viewsets.ModelViewSet):
    @action(detail=True, methods=["post"], url_path="set-password")
    def set_password(self, request, pk=None):
        return Response({})
