package com.acme.orders

@RestController
@RequestMapping("/orders")
class OrderController(private val orders: OrderService) {

    @GetMapping("/{id}")
    fun get(@PathVariable id: Long): Order = orders.find(id)

    @DeleteMapping("/{id}")
    fun remove(@PathVariable id: Long) {
        orders.remove(id)
    }
}
