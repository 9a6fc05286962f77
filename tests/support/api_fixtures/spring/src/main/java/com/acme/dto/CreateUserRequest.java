package com.acme.dto;

public class CreateUserRequest {
    @NotNull
    @Schema(description = "Login name", example = "ada")
    private String login;

    @Size(min = 2, max = 30)
    private String displayName;
}
