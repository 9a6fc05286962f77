package com.acme.api;

import com.acme.dto.CreateUserRequest;
import org.springframework.web.bind.annotation.*;

@RestController
@RequestMapping("/api/users")
public class UserController {

    private final UserService userService;

    public UserController(UserService userService) {
        this.userService = userService;
    }

    @Operation(summary = "Find one user")
    @ApiResponse(responseCode = "404", description = "No such user")
    @GetMapping("/{id}")
    public ResponseEntity<User> get(@PathVariable Long id) {
        return ResponseEntity.ok(userService.find(id));
    }

    /**
     * Creates a user from the request.
     */
    @PostMapping
    public User create(@RequestBody CreateUserRequest request) {
        return userService.create(request);
    }
}
